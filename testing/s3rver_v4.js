// Starts s3rver on 127.0.0.1 (a free port) with one bucket and prints
// "listening on PORT". s3rver 3.7.1 accepts any Signature Version 4 query
// signature of a known access key, so the signature is checked here first,
// as S3 does, and a wrong secret key is refused with SignatureDoesNotMatch.
// The key READER may only read: its writes are refused with AccessDenied.
'use strict';
const crypto = require('crypto');

const [, , moduleDir, dataDir, bucket] = process.argv;
const S3rver = require(moduleDir);
const secrets = { S3RVER: 'S3RVER', READER: 'READER-SECRET' };

const encode = s =>
  encodeURIComponent(s).replace(/[!'()*]/g, c => '%' + c.charCodeAt(0).toString(16).toUpperCase());
const hmac = (key, text) => crypto.createHmac('sha256', key).update(text).digest();
const sha256 = text => crypto.createHash('sha256').update(text).digest('hex');

function refuse(ctx, code, message) {
  ctx.status = 403;
  ctx.type = 'application/xml';
  ctx.body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`;
}

const app = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory: dataDir,
  configureBuckets: [{ name: bucket }],
});

app.middleware.unshift(async (ctx, next) => {
  const raw = ctx.req.url;
  const q = raw.indexOf('?');
  const path = q < 0 ? raw : raw.slice(0, q);
  const pairs = (q < 0 ? '' : raw.slice(q + 1))
    .split('&')
    .filter(Boolean)
    .map(p => {
      const i = p.indexOf('=');
      return i < 0 ? [decodeURIComponent(p), ''] : [decodeURIComponent(p.slice(0, i)), decodeURIComponent(p.slice(i + 1))];
    });
  const params = Object.fromEntries(pairs);
  if (!('X-Amz-Algorithm' in params)) return next();
  const [access, day, region, service] = String(params['X-Amz-Credential']).split('/');
  const secret = secrets[access];
  if (secret === undefined) return next();
  const query = pairs
    .filter(([k]) => k !== 'X-Amz-Signature')
    .map(([k, v]) => [encode(k), encode(v)])
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([k, v]) => `${k}=${v}`)
    .join('&');
  const signed = String(params['X-Amz-SignedHeaders']);
  const headers = signed
    .split(';')
    .map(n => `${n}:${String(ctx.get(n)).trim()}\n`)
    .join('');
  const canonical = [ctx.method, path, query, headers, signed, 'UNSIGNED-PAYLOAD'].join('\n');
  const scope = [day, region, service, 'aws4_request'].join('/');
  const toSign = ['AWS4-HMAC-SHA256', params['X-Amz-Date'], scope, sha256(canonical)].join('\n');
  let key = hmac('AWS4' + secret, day);
  key = hmac(key, region);
  key = hmac(key, service);
  key = hmac(key, 'aws4_request');
  if (hmac(key, toSign).toString('hex') !== params['X-Amz-Signature'])
    return refuse(ctx, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.');
  if (access === 'READER') {
    if (ctx.method !== 'GET' && ctx.method !== 'HEAD') return refuse(ctx, 'AccessDenied', 'Access Denied');
    // s3rver itself knows one key; the signature was checked above.
    ctx.url = raw.replace(/X-Amz-Credential=READER/, 'X-Amz-Credential=S3RVER');
  }
  return next();
});

app
  .run()
  .then(({ port }) => console.log(`listening on ${port}`))
  .catch(err => {
    console.error(err);
    process.exit(1);
  });
