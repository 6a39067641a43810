// Opens an HPKE base-mode or PSK-mode message (X25519, HKDF-SHA256,
// ChaCha20-Poly1305) the way an agent's machine would, with the @hpke
// modules from npm.
//   node hpke_open.mjs <node_modules folder> <input file>
// The input file holds {"secret", "info", "aad", "sealed"} and, for the PSK
// mode, {"psk", "psk_id"}, base64url; the
// plaintext goes to standard output as base64url, a refusal to standard
// error with exit status 1.
//   node hpke_open.mjs <node_modules folder> --keygen
// makes an agent's one-time key pair and prints {"secret", "public"},
// base64url.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join } from "node:path";

const [modules, input] = process.argv.slice(2);
const require = createRequire(join(modules, "noop.js"));
const { CipherSuite, HkdfSha256 } = require("@hpke/core");
const { DhkemX25519HkdfSha256 } = require("@hpke/dhkem-x25519");
const { Chacha20Poly1305 } = require("@hpke/chacha20poly1305");

const bytes = (text) => new Uint8Array(Buffer.from(text, "base64url"));

const suite = new CipherSuite({
  kem: new DhkemX25519HkdfSha256(),
  kdf: new HkdfSha256(),
  aead: new Chacha20Poly1305(),
});

if (input === "--keygen") {
  const pair = await suite.kem.generateKeyPair();
  const text = (raw) => Buffer.from(raw).toString("base64url");
  const secret = text(await suite.kem.serializePrivateKey(pair.privateKey));
  process.stdout.write(JSON.stringify({ secret, public: text(await suite.kem.serializePublicKey(pair.publicKey)) }));
  process.exit(0);
}

const args = JSON.parse(readFileSync(input, "utf8"));
const sealed = bytes(args.sealed);

try {
  const recipientKey = await suite.kem.deserializePrivateKey(bytes(args.secret).buffer);
  const params = { recipientKey, enc: sealed.slice(0, 32).buffer, info: bytes(args.info).buffer };
  if (args.psk !== undefined) params.psk = { key: bytes(args.psk).buffer, id: bytes(args.psk_id).buffer };
  const plain = await suite.open(
    params,
    sealed.slice(32).buffer,
    bytes(args.aad).buffer,
  );
  process.stdout.write(Buffer.from(plain).toString("base64url"));
} catch (e) {
  process.stderr.write(String(e));
  process.exit(1);
}
