// Compares the program's URL reader and its meeting link rule with Node's own WHATWG URL over generated
// mutations of meeting links: node whatwg-url-diff.mjs --tool <whatwg_url_diff_tool> [--count N] [--seed S].
// Prints "<n> mismatches" and exits 1 when there are any.
import { spawnSync } from 'node:child_process';

const options = { count: 1000, seed: 1, tool: process.env.WHATWG_URL_DIFF_TOOL };
for (let i = 2; i < process.argv.length; i += 2) {
  const [key, value] = [process.argv[i].replace(/^--/, ''), process.argv[i + 1]];
  if (!(key in options) || value === undefined) throw new Error(`unknown option ${process.argv[i]}`);
  options[key] = key === 'tool' ? value : Number(value);
}
if (!options.tool) throw new Error('--tool is required');

// mulberry32: the same cases for the same seed on every machine.
let state = options.seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (items) => items[Math.floor(random() * items.length)];
const chance = (p) => random() < p;

const HOSTS = { zoom: 'zoom.us', google_meet: 'meet.google.com', teams: ['teams.microsoft.com', 'teams.live.com'] };
const BASES = [
  ['https://', 'zoom.us', '/j/1234567890', '?pwd=abc'],
  ['https://', 'us02web.zoom.us', '/wc/123/join', ''],
  ['https://', 'zoom.us', '/my/alice', ''],
  ['https://', 'meet.google.com', '/abc-defg-hij', ''],
  ['https://', 'meet.google.com', '/abc-defg-hij/', '?authuser=0'],
  ['https://', 'teams.microsoft.com', '/l/meetup-join/19%3ameeting_x%40thread.v2/0', '?context=%7b%7d'],
  ['https://', 'teams.live.com', '/meet/9876543210', '?p=xyz'],
];

const upperOrLower = (text) => [...text].map((c) => (chance(0.3) ? (chance(0.5) ? c.toUpperCase() : c.toLowerCase()) : c)).join('');
const fullwidth = (text) =>
  [...text].map((c) => (/[A-Za-z0-9.]/.test(c) && chance(0.4) ? String.fromCodePoint(c.codePointAt(0) + 0xfee0) : c)).join('');
const escapeOne = (text) => {
  const chars = [...text];
  const at = Math.floor(random() * chars.length);
  if (!/[A-Za-z0-9.\-]/.test(chars[at] ?? '')) return text;
  const hex = chars[at].codePointAt(0).toString(16);
  chars[at] = '%' + (chance(0.5) ? hex.toUpperCase() : hex);
  return chars.join('');
};

const HOST_MUTATIONS = [
  (h) => upperOrLower(h),
  (h) => fullwidth(h),
  (h) => escapeOne(h),
  (h) => escapeOne(escapeOne(h)),
  (h) => pick(['ab--c.', '-a.', 'a-.', 'ä.', 'é.', 'ß.', 'ı.', '☃.', 'a'.repeat(70) + '.', 'x', 'x.', '.', '']) + h,
  (h) => h + pick(['.', '..', '.evil.example', 'x', ':', ' ', '%2e', '。']),
  (h) => pick(['127.1', '0x7f.0.0.1', '2130706433', '0177.1', '1.2.3.4.5', '256.1', '0x', '1.2.3.4.', '09', '[::1]', '[::ffff:1.2.3.4]', '[1::2::3]']),
  (h) => h.replace('.', pick(['%2E', '%2e', '．', '。', '%E3%80%82'])),
  (h) => h.replace(/o/, pick(['O', 'ｏ', '%6f', '%4F', 'ö'])),
];
const PATH_MUTATIONS = [
  (p) => upperOrLower(p),
  (p) => escapeOne(p),
  (p) => p.replace(/\//g, () => (chance(0.4) ? '\\' : '/')),
  (p) => pick(['/.', '/..', '/%2e', '/%2E%2e', '/.%2E', '/x/..', '/./']) + p,
  (p) => p + pick(['/.', '/..', '/%2e%2e', '/', '//', '/x/../..', '/%2e/']),
  (p) => p.replace(/\/([^/]*)$/, (m, last) => '/' + pick(['..', '.', '%2e%2e']) + '/' + last),
  (p) => p + pick(['%0A', '%0a', '%7F', '%7f', '%+A', '%20', '%3A', '%zz', '%', '%0', '% 1', '%-1']),
  (p) => p + pick([' ', '\t', '\n', 'é', '`', '{', '^', '"', '<']),
  (p) => pick(['', '/']) + p.replace(/^\//, ''),
];
const MUTATIONS = [
  (u) => ({ ...u, scheme: pick(['https://', 'HTTPS://', 'Https://', 'http://', 'https:', 'https:/', 'https:\\\\', 'https:///', 'wss://', 'ftp://', 'foo://', '']) }),
  (u) => ({ ...u, host: pick(HOST_MUTATIONS)(u.host) }),
  (u) => ({ ...u, path: pick(PATH_MUTATIONS)(u.path) }),
  (u) => ({ ...u, credentials: pick(['user@', 'u:p@', ':@', '@', ':p@', 'a@b@', 'u%40@', 'u:p:q@']) }),
  (u) => ({ ...u, port: pick([':443', ':0443', ':', ':8443', ':80', ':65535', ':65536', ':99999', ':44a', ':443:443']) }),
  (u) => ({ ...u, fragment: pick(['#', '#x', '#%0A', '# y']) }),
  (u) => ({ ...u, query: pick(['', '?', '?q=1', "?a b'\"", '?%0a', '?#']) }),
  (u) => ({ ...u, before: pick([' ', '  ', '\t', '\n', '\u0001', '\u001f ']), after: pick([' ', '\t', '\r\n', '\u0000', '']) }),
  (u) => ({ ...u, host: u.host.slice(0, 2) + pick(['\t', '\n', '\r']) + u.host.slice(2) }),
];

function generate() {
  const [scheme, host, path, query] = pick(BASES);
  let url = { scheme, credentials: '', host, port: '', path, query, fragment: '', before: '', after: '' };
  const steps = 1 + Math.floor(random() * 3);
  for (let i = 0; i < steps; i++) url = pick(MUTATIONS)(url);
  const text = url.before + url.scheme + url.credentials + url.host + url.port + url.path + url.query + url.fragment + url.after;
  // ICU and Node read "xn--" labels differently, and no meeting host has one.
  return /xn--/i.test(text) ? generate() : text;
}

// The meeting link rule on Node's URL, step by step.
function nodeVerdict(service, text) {
  const bytes = Buffer.from(text, 'utf8');
  if (bytes.length < 1 || bytes.length > 2048) return false;
  for (const c of text) {
    const cp = c.codePointAt(0);
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
  }
  const hex = (b) => (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x46) || (b >= 0x61 && b <= 0x66);
  for (let i = 0; i + 2 < bytes.length; i++) {
    if (bytes[i] !== 0x25) continue;
    const [a, b] = [bytes[i + 1], bytes[i + 2]];
    let value = -1;
    if (a === 0x2b && hex(b)) value = parseInt(String.fromCharCode(b), 16);
    else if (hex(a) && hex(b)) value = parseInt(String.fromCharCode(a, b), 16);
    if (value >= 0 && (value < 0x20 || value === 0x7f)) return false;
  }
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:' || (url.port !== '' && url.port !== '443') || url.href.includes('#')) return false;
  if (url.username !== '' || url.password !== '') return false;
  const host = url.hostname;
  const hostOk = {
    zoom: () => host === HOSTS.zoom || (host.length > HOSTS.zoom.length + 1 && host.endsWith('.' + HOSTS.zoom)),
    google_meet: () => host === HOSTS.google_meet,
    teams: () => HOSTS.teams.includes(host),
  }[service]();
  if (!hostOk) return false;
  const path = url.pathname;
  const prefixed = (prefix) => path.length > prefix.length && path.startsWith(prefix) && path[prefix.length] !== '/';
  if (service === 'zoom') return prefixed('/j/') || prefixed('/wc/') || prefixed('/my/');
  if (service === 'teams') return prefixed('/l/meetup-join/') || prefixed('/meet/');
  const code = path.startsWith('/') ? path.slice(1).replace(/\/$/, '') : null;
  return code !== null && /^[A-Za-z0-9]{3}-[A-Za-z0-9]{4}-[A-Za-z0-9]{3}$/.test(code);
}

const SPECIAL = ['http', 'https', 'ws', 'wss', 'ftp'];
function nodeReading(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return { ok: false };
  }
  const scheme = url.protocol.slice(0, -1);
  if (!SPECIAL.includes(scheme)) return { ok: true, scheme };
  return {
    ok: true, scheme, username: url.username, password: url.password, host: url.hostname, port: url.port,
    path: url.pathname, fragment: url.href.includes('#'), href: url.href,
  };
}

const cases = Array.from({ length: options.count }, generate);
const run = spawnSync(options.tool, [], { input: cases.map((c) => JSON.stringify(c)).join('\n') + '\n', maxBuffer: 1 << 30 });
if (run.status !== 0) throw new Error(`the tool failed (${run.status ?? run.signal}): ${run.stderr}`);
const answers = run.stdout.toString().trimEnd().split('\n').map((line) => JSON.parse(line));
if (answers.length !== cases.length) throw new Error(`the tool answered ${answers.length} of ${cases.length} lines`);

let mismatches = 0;
cases.forEach((text, i) => {
  const ours = answers[i];
  const node = nodeReading(text);
  // Another scheme is read only to its scheme, so Node's refusal of its host or port is not compared.
  const otherScheme = ours.ok && !SPECIAL.includes(ours.scheme);
  const fields = otherScheme ? (node.ok ? ['scheme'] : []) : !node.ok ? ['ok']
    : ['ok', 'scheme', 'username', 'password', 'host', 'port', 'path', 'fragment', 'href'];
  const differing = fields.filter((field) => ours[field] !== node[field]);
  for (const service of ['zoom', 'google_meet', 'teams']) {
    if (ours.verdict[service] !== nodeVerdict(service, text)) differing.push(`verdict.${service}`);
  }
  if (differing.length === 0) return;
  mismatches++;
  if (mismatches <= 20) {
    const shown = Object.fromEntries(differing.map((f) => [f, { ours: f.startsWith('verdict.') ? ours.verdict[f.slice(8)] : ours[f], node: f.startsWith('verdict.') ? nodeVerdict(f.slice(8), text) : node[f] }]));
    console.log(`mismatch ${JSON.stringify(text)}: ${JSON.stringify(shown)}`);
  }
});
console.log(`${mismatches} mismatches`);
process.exit(mismatches === 0 ? 0 : 1);
