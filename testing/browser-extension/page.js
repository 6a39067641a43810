// Carries a page's {frames, wait_ms} posted as {to_native: ...} to the
// worker and posts the answer back as {from_native: ...}.
'use strict';

window.addEventListener('message', event => {
  if (event.source !== window || !event.data || !event.data.to_native) return;
  chrome.runtime.sendMessage(event.data.to_native, answer => {
    window.postMessage({ from_native: answer || { error: String(chrome.runtime.lastError?.message) } }, '*');
  });
});
