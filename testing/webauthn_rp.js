// The relying party's side of a ceremony, with @simplewebauthn/server:
// reads a JSON array of checks from the file named by the second argument
// and prints one result per check, in order, as a JSON array.
//   {"kind": "registration" | "authentication", "response": {...},
//    "challenge": "...", "origin": "...", "rp_id": "...",
//    "credential": {"id": "...", "public_key": "<base64url COSE key>", "counter": 0}}
// A registration answers with the credential the server would store; any
// refusal answers {"verified": false, "error": "..."}.
'use strict';
const fs = require('fs');

const [, , moduleDir, input] = process.argv;
const server = require(moduleDir);

const b64url = bytes => Buffer.from(bytes).toString('base64url');

async function check(c) {
  const common = {
    response: c.response,
    expectedChallenge: c.challenge,
    expectedOrigin: c.origin,
    expectedRPID: c.rp_id,
    requireUserVerification: true,
  };
  if (c.kind === 'registration') {
    const r = await server.verifyRegistrationResponse({ ...common, supportedAlgorithmIDs: [-7] });
    if (!r.verified) return { verified: false, error: 'not verified' };
    const info = r.registrationInfo;
    return {
      verified: true,
      fmt: info.fmt,
      aaguid: info.aaguid,
      user_verified: info.userVerified,
      backed_up: info.credentialBackedUp,
      device_type: info.credentialDeviceType,
      credential: { id: info.credential.id, public_key: b64url(info.credential.publicKey), counter: info.credential.counter },
    };
  }
  const cred = c.credential;
  const r = await server.verifyAuthenticationResponse({
    ...common,
    credential: { id: cred.id, publicKey: new Uint8Array(Buffer.from(cred.public_key, 'base64url')), counter: cred.counter },
  });
  return { verified: r.verified, user_verified: r.authenticationInfo.userVerified, new_counter: r.authenticationInfo.newCounter };
}

(async () => {
  const out = [];
  for (const c of JSON.parse(fs.readFileSync(input, 'utf8'))) {
    try {
      out.push(await check(c));
    } catch (e) {
      out.push({ verified: false, error: String(e && e.message ? e.message : e) });
    }
  }
  process.stdout.write(JSON.stringify(out));
})();
