// Relays one batch of frames from a page to the native host over a port of
// its own and hands back every reply. "url" and "origin" members, where a
// frame has them, are set from what the browser says of the sending page.
'use strict';

const host = 'app.tambrel.bridge';

function relay(frames, sender, wait_ms) {
  return new Promise(resolve => {
    const replies = [];
    let done = false;
    const finish = (disconnected, error) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (!disconnected) port.disconnect();
      resolve({ replies, disconnected, error });
    };
    const port = chrome.runtime.connectNative(host);
    const timer = setTimeout(() => finish(false, 'no reply in time'), wait_ms);
    port.onMessage.addListener(reply => {
      replies.push(reply);
      if (replies.length === frames.length) finish(false, null);
    });
    port.onDisconnect.addListener(() => {
      const e = chrome.runtime.lastError;
      finish(true, e ? e.message : null);
    });
    for (const f of frames) {
      const frame = { ...f };
      if ('url' in frame) frame.url = sender.url;
      if ('origin' in frame) frame.origin = sender.origin;
      port.postMessage(frame);
    }
  });
}

chrome.runtime.onMessage.addListener((message, sender, respond) => {
  relay(message.frames, sender, message.wait_ms || 10000).then(respond);
  return true;
});
