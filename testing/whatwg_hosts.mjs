// Writes core/tests/fixtures/url/whatwg_hosts.json: what Node's built-in
// WHATWG URL parser makes of each address below (host, port, origin, or a
// failure). The URL tests hold our parser to it. Run after changing the list:
//   node testing/whatwg_hosts.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const cps = (list) => String.fromCodePoint(...list.split(/\s+/).map((u) => parseInt(u.slice(2), 16)));

// The sample strings of RFC 3492, section 7.1, as labels.
const rfc3492 = {
  A: 'u+0644 u+064A u+0647 u+0645 u+0627 u+0628 u+062A u+0643 u+0644 u+0645 u+0648 u+0634 u+0639 u+0631 u+0628 u+064A u+061F',
  B: 'u+4ED6 u+4EEC u+4E3A u+4EC0 u+4E48 u+4E0D u+8BF4 u+4E2D u+6587',
  C: 'u+4ED6 u+5011 u+7232 u+4EC0 u+9EBD u+4E0D u+8AAA u+4E2D u+6587',
  D: 'U+0050 u+0072 u+006F u+010D u+0070 u+0072 u+006F u+0073 u+0074 u+011B u+006E u+0065 u+006D u+006C u+0075 u+0076 u+00ED u+010D u+0065 u+0073 u+006B u+0079',
  E: 'u+05DC u+05DE u+05D4 u+05D4 u+05DD u+05E4 u+05E9 u+05D5 u+05D8 u+05DC u+05D0 u+05DE u+05D3 u+05D1 u+05E8 u+05D9 u+05DD u+05E2 u+05D1 u+05E8 u+05D9 u+05EA',
  F: 'u+092F u+0939 u+0932 u+094B u+0917 u+0939 u+093F u+0928 u+094D u+0926 u+0940 u+0915 u+094D u+092F u+094B u+0902 u+0928 u+0939 u+0940 u+0902 u+092C u+094B u+0932 u+0938 u+0915 u+0924 u+0947 u+0939 u+0948 u+0902',
  G: 'u+306A u+305C u+307F u+3093 u+306A u+65E5 u+672C u+8A9E u+3092 u+8A71 u+3057 u+3066 u+304F u+308C u+306A u+3044 u+306E u+304B',
  H: 'u+C138 u+ACC4 u+C758 u+BAA8 u+B4E0 u+C0AC u+B78C u+B4E4 u+C774 u+D55C u+AD6D u+C5B4 u+B97C u+C774 u+D574 u+D55C u+B2E4 u+BA74 u+C5BC u+B9C8 u+B098 u+C88B u+C744 u+AE4C',
  I: 'U+043F u+043E u+0447 u+0435 u+043C u+0443 u+0436 u+0435 u+043E u+043D u+0438 u+043D u+0435 u+0433 u+043E u+0432 u+043E u+0440 u+044F u+0442 u+043F u+043E u+0440 u+0443 u+0441 u+0441 u+043A u+0438',
  J: 'U+0050 u+006F u+0072 u+0071 u+0075 u+00E9 u+006E u+006F u+0070 u+0075 u+0065 u+0064 u+0065 u+006E u+0073 u+0069 u+006D u+0070 u+006C u+0065 u+006D u+0065 u+006E u+0074 u+0065 u+0068 u+0061 u+0062 u+006C u+0061 u+0072 u+0065 u+006E U+0045 u+0073 u+0070 u+0061 u+00F1 u+006F u+006C',
  K: 'U+0054 u+1EA1 u+0069 u+0073 u+0061 u+006F u+0068 u+1ECD u+006B u+0068 u+00F4 u+006E u+0067 u+0074 u+0068 u+1EC3 u+0063 u+0068 u+1EC9 u+006E u+00F3 u+0069 u+0074 u+0069 u+1EBF u+006E u+0067 U+0056 u+0069 u+1EC7 u+0074',
  L: 'u+0033 u+5E74 U+0042 u+7D44 u+91D1 u+516B u+5148 u+751F',
  M: 'u+5B89 u+5BA4 u+5948 u+7F8E u+6075 u+002D u+0077 u+0069 u+0074 u+0068 u+002D U+0053 U+0055 U+0050 U+0045 U+0052 u+002D U+004D U+004F U+004E U+004B U+0045 U+0059 U+0053',
  N: 'U+0048 u+0065 u+006C u+006C u+006F u+002D U+0041 u+006E u+006F u+0074 u+0068 u+0065 u+0072 u+002D U+0057 u+0061 u+0079 u+002D u+305D u+308C u+305E u+308C u+306E u+5834 u+6240',
  O: 'u+3072 u+3068 u+3064 u+5C4B u+6839 u+306E u+4E0B u+0032',
  P: 'U+004D u+0061 u+006A u+0069 u+3067 U+004B u+006F u+0069 u+3059 u+308B u+0035 u+79D2 u+524D',
  Q: 'u+30D1 u+30D5 u+30A3 u+30FC u+0064 u+0065 u+30EB u+30F3 u+30D0',
  R: 'u+305D u+306E u+30B9 u+30D4 u+30FC u+30C9 u+3067',
  S: 'u+002D u+003E u+0020 u+0024 u+0031 u+002E u+0030 u+0030 u+0020 u+003C u+002D',
};

const inputs = [
  // Addresses of the site parsing table, as the parser sees them.
  'HTTPS://Example.COM./path?q',
  'https://example.com',
  'https://Login.Example.com:8443/x',
  'https://example.com/?next=https://other.com',
  'example.com/?next=https://other.com',
  'ftp://example.com/',
  'file:///etc/passwd',
  'https://javascript:alert(1)',
  'AndroidApp://com.example',
  'http://example.com:80',
  'http://example.com:8080',
  'https://example.com:443',
  'https://example.com:80',
  'https://.',
  'https://example.com..',
  'https://b\u00fccher.de',
  'https://\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com',
  'https://%65xample.com',
  'http://0x7f.1:3000',
  'http://[0:0::1]',
  'https://exa mple.com',
  'https://user:pw@example.com/',
  'https://localhost',
  'http://localhost:5173',
  'http://example.com',
  'https://example.com:8443',
  'https://login.example.com',
  'https://mail.example.com',
  'https://alice.github.io',
  'https://bob.github.io',
  'http://192.168.1.1:8080',
  'http://192.168.1.1:9090',
  'https://app.localhost',
  'http://app.localhost:3000',
  'http://localhost.evil.example',
  'https://[::1]',
  'http://[::1]:8080',
  'http://127.0.0.1',
  'https://example.co.uk',
  'https://co.uk',
  // Host rules.
  'https://a%41b/',
  'http://a%2fb/',
  'http://%zz/',
  'http://%25/',
  'http://%C2%AD/',
  'http://0x7f.0.0.1/',
  'http://0177.0.0.1/',
  'http://2130706433/',
  'http://127.1/',
  'http://127.0.0.1./',
  'http://256/',
  'http://4294967295/',
  'http://4294967296/',
  'http://1.2.3.4.5/',
  'http://1.2.3.09/',
  'http://09/',
  'http://1.256.3.4/',
  'http://foo.1/',
  'http://x.0x/',
  'http://example.0x1g/',
  'http://[::ffff:1.2.3.4]/',
  'http://[1:0::]/',
  'http://[0:0:1:0:0:1:0:0]/',
  'http://[1:0:0:2:0:0:0:3]/',
  'http://[::]/',
  'http://[0000:0000:0000:0000:0000:0000:0000:0001]/',
  'http://[::1:2:3:4:5:6:7:8]/',
  'http://[1::2::3]/',
  'http://[12345::]/',
  'http://[::1.2.3]/',
  'http://[::1.2.3.04]/',
  'http://[::1]x/',
  'http://a<b/',
  'http://a^b/',
  'http://a|b/',
  'http://a\u007fb/',
  'http://a_b.com/',
  'http://*.com/',
  'http://a..b/',
  'http://-x-\u00e9.com/',
  'http://ab--c.com/',
  'http://xn--ab--c.com/',
  'http://xn--/',
  'http://xn--bcher-kva.de/',
  'http://XN--BCHER-KVA.de/',
  'http://fa\u00df.de/',
  'http://\u0130.com/',
  'http://a\u200db.com/',
  'http://example.com:0080/',
  'http://example.com:65536/',
  'http://user@/',
  'http://:80/',
  'foo://EXAMPLE:12/x',
  'foo://a%00b/',
  'foo://\u00e9/',
  'tambrel://signin?state=s',
  'blob:https://example.com:444/uuid',
  'blob:ftp://example.com/x',
  ...Object.values(rfc3492).map((list) => `http://${cps(list)}/`),
];

const rows = inputs.map((input) => {
  try {
    const u = new URL(input);
    return { input, protocol: u.protocol, host: u.hostname, port: u.port, origin: u.origin };
  } catch {
    return { input, error: true };
  }
});

const out = join(dirname(fileURLToPath(import.meta.url)), '../core/tests/fixtures/url/whatwg_hosts.json');
writeFileSync(out, JSON.stringify({ node: process.version, rows }, null, 1) + '\n');
