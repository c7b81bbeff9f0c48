// What the browser client's end-to-end tests and its benchmark share: a scratch data folder with a known
// server password, the real `zava --serve` on loopback, and Node's own form of the payload cipher.
import { execFileSync, spawn } from 'node:child_process'
import { X509Certificate, createCipheriv, createDecipheriv, createHash } from 'node:crypto'
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
export const password = '246810'
export const authCode = createHash('md5').update(password).digest('hex')
export const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium'
const iv = /set\(ZAVA_PAYLOAD_IV "([^"]*)" CACHE/.exec(
  readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8'),
)[1]

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => resolve(port))
    })
  })
}

// The payload cipher with Node's own AES, independent of the client's code under test.
function keyOf(keyText) {
  return Buffer.from(keyText.length >= 32 ? keyText.slice(0, 32) : keyText.padStart(32, '0'), 'utf8')
}
export function encrypt(keyText, text) {
  const c = createCipheriv('aes-256-ctr', keyOf(keyText), Buffer.from(iv))
  const plain = Buffer.from(text, 'utf8')
  const pad = 16 - (plain.length % 16)
  return Buffer.concat([c.update(Buffer.concat([plain, Buffer.alloc(pad, pad)])), c.final()]).toString('base64')
}
export function decrypt(keyText, text) {
  const d = createDecipheriv('aes-256-ctr', keyOf(keyText), Buffer.from(iv))
  const plain = Buffer.concat([d.update(Buffer.from(text, 'base64')), d.final()])
  return plain.subarray(0, plain.length - plain[plain.length - 1]).toString('utf8')
}

export async function until(what, check, timeout = 10000) {
  const end = Date.now() + timeout
  for (;;) {
    try {
      if (await check()) return
    } catch {
      // Not yet: a check may throw until what it looks at exists.
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(100)
  }
}

export class Vault {
  static async create(zava) {
    const v = new Vault(zava)
    v.port = await freePort()
    // E2E_HTTPS=1: the server speaks HTTPS with its own certificate (zava --serve --https).
    v.secure = !!process.env.E2E_HTTPS
    v.origin = `${v.secure ? 'https' : 'http'}://127.0.0.1:${v.port}`
    v.sql(`        CREATE TABLE IF NOT EXISTS store (
            id TEXT NOT NULL PRIMARY KEY,
            type TEXT NOT NULL,
            value TEXT NOT NULL,
            createdAt TEXT NOT NULL,
            updatedAt TEXT NOT NULL
        );
    `)
    v.insert('setting', {
      id: 'setting1',
      initialized: true,
      orderType: 'createdAt',
      groupView: true,
      serverPort: v.port,
      serverPassword: password,
      serverAutoClose: 0,
    })
    return v
  }

  constructor(zava) {
    this.zava = zava
    this.scratch = mkdtempSync(join(tmpdir(), 'zava-web-'))
    this.data = join(this.scratch, 'share', 'qingwu', 'zava')
    mkdirSync(this.data, { recursive: true, mode: 0o700 })
    this.db = join(this.data, 'zava.db')
    this.server = null
  }

  sql(statement, input) {
    return execFileSync('sqlite3', ['-cmd', '.timeout 5000', this.db, ...(statement ? [statement] : [])], {
      encoding: 'utf8',
      input,
      maxBuffer: 1 << 28,
    })
  }

  static insertStatement(type, record) {
    const quote = (text) => `'${text.replaceAll("'", "''")}'`
    const now = '2026-01-02T03:04:05.000'
    record.createdAt ??= now
    record.updatedAt ??= now
    return (
      `INSERT INTO store (id, type, value, createdAt, updatedAt) VALUES (${quote(record.id)}, ${quote(type)}, ` +
      `${quote(JSON.stringify(record))}, ${quote(record.createdAt)}, ${quote(record.updatedAt)});`
    )
  }

  insert(type, record) {
    this.sql(Vault.insertStatement(type, record))
  }

  insertMany(type, records) {
    this.sql('', 'BEGIN;\n' + records.map((r) => Vault.insertStatement(type, r)).join('\n') + '\nCOMMIT;\n')
  }

  vaults() {
    return this.sql("SELECT value FROM store WHERE type='vault'")
      .trim()
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l))
  }

  async start() {
    const scratch = this.scratch
    // This process's own requests trust the device's certificate as the browser does: it is on loopback.
    if (this.secure) process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0'
    const server = spawn(this.zava, this.secure ? ['--serve', '--https'] : ['--serve'], {
      env: {
        ...process.env,
        HOME: scratch,
        XDG_DATA_HOME: join(scratch, 'share'),
        XDG_CONFIG_HOME: join(scratch, 'config'),
        QT_QPA_PLATFORM: 'offscreen',
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    this.server = server
    let errors = ''
    server.stderr.on('data', (d) => (errors += d))
    for (let i = 0; i < 200; ++i) {
      try {
        if ((await fetch(`${this.origin}/info`, { method: 'POST' })).ok) return
      } catch {
        // Not listening yet.
      }
      if (server.exitCode !== null) throw new Error(`zava --serve ended: ${errors}`)
      await sleep(100)
    }
    throw new Error('zava --serve did not answer')
  }

  // What Chromium is told to accept (--ignore-certificate-errors-spki-list): the base64 SHA-256 of the device
  // certificate's public key, as a user who compared the fingerprint would accept it.
  spkiHash() {
    const pem = readFileSync(join(this.data, 'tls-certificate.pem'), 'utf8')
    const spki = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' })
    return createHash('sha256').update(spki).digest('base64')
  }

  async stop() {
    const s = this.server
    this.server = null
    if (!s || s.exitCode !== null) return
    const ended = new Promise((resolve) => s.once('exit', resolve))
    s.kill('SIGTERM')
    await ended
  }

  // A store action through the server's "/api" route, as another client would make it.
  async api(action, name, params) {
    const answer = await fetch(`${this.origin}/api/e2e/${name}/${action}`, {
      method: 'POST',
      headers: { auth_code: authCode },
      body: encrypt(this.origin, JSON.stringify(params)),
    })
    return JSON.parse(decrypt(this.origin, await answer.text()))
  }

  async remove() {
    await this.stop()
    rmSync(this.scratch, { recursive: true, force: true })
  }
}

// The benchmarks' vault: `count` entries of one account each, a few of them pinned.
// The benchmarks' command line, ZAVA_BINARY [ENTRIES] [RUNS]: a vault of that many entries behind a started server.
export async function benchVault(argv) {
  const { vaults, count, runs } = await benchVaults(argv)
  return { vault: vaults[0], count, runs }
}

// Chromium's flags for measuring. Each browser context opens a window of its own, and with it Chromium would load
// its address bar's pop-up (a WebUI page: about 200 ms of CPU on this machine, during the page's first load).
// Background networking and component updates are the browser's own business too. CHROME_FLAGS adds flags.
export const benchFlags = [
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup,PreloadTopChromeWebUI',
  '--disable-background-networking',
  '--disable-component-update',
  ...(process.env.CHROME_FLAGS ?? '').split(' ').filter(Boolean),
]

// The trace categories the benchmarks record (TRACE_MORE adds some, separated by commas).
export const traceCategories = [
  'devtools.timeline',
  'v8',
  'blink',
  'loading',
  'disabled-by-default-devtools.timeline',
  ...(process.env.TRACE_MORE ?? '').split(',').filter(Boolean),
]

// A CPU profile's samples as [function and place, ms] pairs, for summing self time by function.
export function selfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  return profile.samples.map((id, i) => {
    const f = byId.get(id).callFrame
    return [
      `${f.functionName || '(anonymous)'} ${f.url.replace(/.*\//, '')}:${f.lineNumber}:${f.columnNumber}`,
      (profile.timeDeltas[i + 1] ?? 0) / 1000,
    ]
  })
}

// As benchVault(), with a server of each of the binaries the first argument names, separated by commas.
export async function benchVaults(argv) {
  const count = Number(argv[3] ?? 10000)
  const runs = Number(argv[4] ?? 7)
  const vaults = []
  for (const binary of argv[2].split(',')) {
    const vault = await Vault.create(binary)
    vault.insertMany('vault', benchEntries(count))
    await vault.start()
    vaults.push(vault)
  }
  return { vaults, count, runs }
}

// A script for a page before its own: the tab's auth code in its session, and marks for the first card shown and
// the frame after it has been drawn.
export const firstCardProbe = `sessionStorage.setItem('zava.authCode', ${JSON.stringify(authCode)})
new MutationObserver((changes, observer) => {
  if (!document.querySelector('[data-test=vault-card]')) return
  observer.disconnect()
  performance.mark('probe:first-card')
  requestAnimationFrame(() => setTimeout(() => performance.mark('probe:painted'), 0))
}).observe(document, { childList: true, subtree: true })`

export function benchEntries(count) {
  const records = []
  for (let i = 0; i < count; ++i) {
    const at = new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString().slice(0, 23)
    records.push({
      id: `v${i}`,
      title: `条目 ${i}`,
      content: 'x'.repeat(40),
      category: '0',
      onTop: i % 500 === 0,
      attachments: [],
      items: [{ id: `a${i}`, username: `user${i}@example.org`, password: ['', `pw-${i}`] }],
      createdAt: at,
      updatedAt: at,
    })
  }
  return records
}

// CPU time so far (ms, from /proc) of everything this script started, the browser's processes and the server: the
// machine may be busy with other things, so wall times alone say little. `parts` has it per process (by pid) and,
// with `threads`, per thread ("pid/tid name").
export function startedCpu(threads = false) {
  const stat = (path) => {
    try {
      const text = readFileSync(path, 'utf8')
      const f = text.replace(/^.*\) /, '').split(' ')
      return { name: /\((.*)\)/.exec(text)[1], ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) * 10 }
    } catch {
      return null
    }
  }
  const all = new Map()
  for (const name of readdirSync('/proc')) if (/^\d+$/.test(name)) all.set(Number(name), stat(`/proc/${name}/stat`))
  const parts = new Map()
  let total = 0
  for (const [pid, t] of all) {
    if (!t || pid === process.pid) continue
    let p = pid
    for (let depth = 0; p > 1 && depth < 8 && p !== process.pid; ++depth) p = all.get(p)?.ppid ?? 0
    if (p !== process.pid) continue
    total += t.cpu
    parts.set(pid, t.cpu)
    if (threads)
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const th = stat(`/proc/${pid}/task/${tid}/stat`)
        if (!th) continue
        // To the microsecond where the scheduler tells it.
        let cpu = th.cpu
        try {
          cpu = Math.round(Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]) / 1e3) / 1e3
        } catch {
          // No schedstat in this kernel, or the thread has ended: its stat's figure stands.
        }
        parts.set(`${pid}/${tid} ${th.name}`, cpu)
      }
  }
  return { total, parts }
}

// The CPU time used between two startedCpu() readings, by part: each process of the browser by its type, the
// server, and with `threads` each of their threads by name.
export function cpuByPart(before, after) {
  const kind = (pid) => {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8')
      if (/(^|\/)zava[^/]*$/.test(cmd.split('\0')[0].split(' ')[0])) return 'server'
      const type = /--type=([\w-]+)/.exec(cmd)?.[1] ?? 'browser'
      const sub = /--utility-sub-type=([\w.-]+)/.exec(cmd)?.[1]
      return sub ? `${type} ${sub}` : type
    } catch {
      return '?'
    }
  }
  const out = new Map()
  for (const [pid, cpu] of after.parts) {
    const d = cpu - (before.parts.get(pid) ?? 0)
    if (d <= 0) continue
    const name =
      typeof pid === 'number'
        ? `CPU ${kind(pid)}`
        : `CPU ${kind(Number(pid.split('/')[0]))} thread ${pid.replace(/^\S+ /, '').replace(/\d+$/, '')}`
    out.set(name, (out.get(name) ?? 0) + d)
  }
  return out
}
