// A share link opened as another client would, from the address, the
// server's record of the link and the link's "data" object:
//   node link_open.mjs <node_modules> <input.json>
// input: {"url", "password" (or null), "salt", "has_password", "blob",
//         "data" (a file path, or null)}
// output: {"auth": text, "payload": the payload JSON, "file": base64url of
//          the file's plaintext, or null}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [modules, inputPath] = process.argv.slice(2);
const { xchacha20poly1305 } = await import(join(modules, '@noble/ciphers/chacha.js'));
const { hkdf } = await import(join(modules, '@noble/hashes/hkdf.js'));
const { sha256 } = await import(join(modules, '@noble/hashes/sha2.js'));
const { argon2id } = createRequire(join(modules, 'x.js'))('hash-wasm');

const input = JSON.parse(readFileSync(inputPath, 'utf8'));
const text = (s) => new TextEncoder().encode(s);
const b64 = (s) => {
  if (!/^[A-Za-z0-9_-]*$/.test(s)) throw new Error('not base64url');
  return new Uint8Array(Buffer.from(s, 'base64url'));
};

// {base}/s/{id}#{key}
const url = input.url.trim();
const hash = url.indexOf('#');
const address = url.slice(0, hash);
const id = address.slice(address.lastIndexOf('/s/') + 3).replace(/\/+$/, '');
const linkKey = b64(url.slice(hash + 1));
if (linkKey.length !== 32) throw new Error('bad key');

let s = text('tambrel');
if (input.has_password) {
  s = await argon2id({
    password: text(input.password ?? ''),
    salt: b64(input.salt),
    parallelism: 1,
    iterations: 2,
    memorySize: 19456,
    hashLength: 32,
    outputType: 'binary',
  });
}
const root = hkdf(sha256, linkKey, s, text('tb/link/v1'), 32);
const sub = (info) => hkdf(sha256, root, text('tambrel'), text(info), 32);
const enc = sub('tb/link/enc');
const auth = Buffer.from(sub('tb/link/auth')).toString('base64url');
const fileKey = sub('tb/link/file');

const open = (key, sealed, aad) =>
  xchacha20poly1305(key, sealed.subarray(0, 24), text(aad)).decrypt(sealed.subarray(24));

const payload = JSON.parse(new TextDecoder().decode(open(enc, b64(input.blob), `tambrel/link/v1|${id}`)));

let file = null;
if (input.data) {
  const stored = readFileSync(input.data);
  const size = payload.file.size;
  const chunk = payload.file.chunk;
  const n = size <= chunk ? 1 : Math.ceil(size / chunk);
  const pieces = [];
  for (let i = 0; i < n; i++) {
    const at = i * (chunk + 40);
    const len = i < n - 1 ? chunk + 40 : size - (n - 1) * chunk + 40;
    const aad = `tambrel/link-file/v1|${id}|${i}|${i === n - 1 ? 1 : 0}`;
    pieces.push(open(fileKey, new Uint8Array(stored.subarray(at, at + len)), aad));
  }
  if (stored.length !== size + 40 * n) throw new Error('stored size');
  file = Buffer.concat(pieces).toString('base64url');
}

process.stdout.write(JSON.stringify({ auth, payload, file }));
