// A lean driver for Chromium over its DevTools pipe, for the benchmark: a browser with nothing switched on but what
// the measurement needs. (Playwright watches every request and keeps every answer's body, which costs the browser
// about half a second of CPU per load of 10,000 entries on two cores.)
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { benchFlags } from './harness.mjs'

export class Chromium {
  static async launch(executable, more = []) {
    const c = new Chromium()
    c.profile = mkdtempSync(join(tmpdir(), 'zava-cdp-'))
    const flags = ['--headless=new', '--no-sandbox', '--no-first-run', ...benchFlags, ...more]
    c.process = spawn(
      executable,
      [...flags, '--remote-debugging-pipe', `--user-data-dir=${c.profile}`, 'about:blank'],
      {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
      },
    )
    c.process.stdio[4].on('data', (d) => c.receive(d))
    c.exited = new Promise((resolve) => c.process.on('exit', resolve))
    await c.send('Browser.getVersion')
    return c
  }

  nextId = 1
  waiting = new Map()
  listeners = new Set()
  buffer = ''

  receive(data) {
    this.buffer += data.toString()
    for (let end; (end = this.buffer.indexOf('\0')) >= 0;) {
      const message = JSON.parse(this.buffer.slice(0, end))
      this.buffer = this.buffer.slice(end + 1)
      const w = message.id && this.waiting.get(message.id)
      if (!w) {
        if (message.method) for (const l of this.listeners) l(message)
        continue
      }
      this.waiting.delete(message.id)
      if (message.error) w.reject(new Error(`${w.method}: ${message.error.message}`))
      else w.resolve(message.result)
    }
  }

  send(method, params = {}, sessionId = undefined) {
    return new Promise((resolve, reject) => {
      const id = this.nextId++
      this.waiting.set(id, { resolve, reject, method })
      this.process.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0')
    })
  }

  // A page in a context of its own (empty storage and cache), with `script` run before any of the page's own.
  // With `profileWorkers`, each worker is held at its start until its profiler runs (see workerProfiles).
  async newPage(script, locale = 'zh-CN', profileWorkers = false) {
    const { browserContextId } = await this.send('Target.createBrowserContext')
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', browserContextId })
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true })
    await this.send('Page.enable', {}, sessionId)
    await this.send('Emulation.setLocaleOverride', { locale }, sessionId)
    await this.send('Page.addScriptToEvaluateOnNewDocument', { source: script }, sessionId)
    // The page's workers, for looking into them.
    const workers = []
    const onEvent = (m) => {
      if (m.method !== 'Target.attachedToTarget' || m.sessionId !== sessionId || m.params.targetInfo.type !== 'worker')
        return
      const worker = m.params.sessionId
      workers.push(worker)
      if (profileWorkers)
        void (async () => {
          await this.send('Profiler.enable', {}, worker)
          await this.send('Profiler.setSamplingInterval', { interval: 100 }, worker)
          await this.send('Profiler.start', {}, worker)
          await this.send('Runtime.runIfWaitingForDebugger', {}, worker)
        })()
    }
    this.listeners.add(onEvent)
    await this.send(
      'Target.setAutoAttach',
      { autoAttach: true, waitForDebuggerOnStart: profileWorkers, flatten: true },
      sessionId,
    )
    const evaluate = async (expression, session = sessionId) => {
      const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, session)
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text)
      return r.result.value
    }
    return {
      goto: (url) => this.send('Page.navigate', { url }, sessionId),
      // A DevTools command to the page.
      send: (method, params = {}) => this.send(method, params, sessionId),
      evaluate: (expression) => evaluate(expression),
      // The expression's value in each of the page's workers.
      inWorkers: (expression) => Promise.all(workers.map((w) => evaluate(expression, w))),
      // The profiles of the workers started with `profileWorkers`.
      workerProfiles: () => Promise.all(workers.map(async (w) => (await this.send('Profiler.stop', {}, w)).profile)),
      close: () => {
        this.listeners.delete(onEvent)
        return this.send('Target.disposeBrowserContext', { browserContextId })
      },
    }
  }

  // Records a trace of the whole browser with the given categories until the returned function is called; that
  // writes it to `path` as JSON.
  async startTracing(categories, path) {
    await this.send('Tracing.start', {
      traceConfig: { includedCategories: categories },
      transferMode: 'ReturnAsStream',
    })
    return async () => {
      const complete = new Promise((resolve) => {
        const l = (m) => {
          if (m.method !== 'Tracing.tracingComplete') return
          this.listeners.delete(l)
          resolve(m.params.stream)
        }
        this.listeners.add(l)
      })
      await this.send('Tracing.end')
      const handle = await complete
      const parts = []
      for (;;) {
        const r = await this.send('IO.read', { handle, size: 1 << 20 })
        parts.push(r.base64Encoded ? Buffer.from(r.data, 'base64') : Buffer.from(r.data))
        if (r.eof) break
      }
      await this.send('IO.close', { handle })
      writeFileSync(path, Buffer.concat(parts))
    }
  }

  async close() {
    await Promise.race([
      this.send('Browser.close').catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, 3000)),
    ])
    this.process.kill()
    await this.exited
    // Its helper processes may still be writing to the profile for a moment.
    for (let attempt = 0; ; ++attempt) {
      try {
        rmSync(this.profile, { recursive: true, force: true })
        return
      } catch (error) {
        if (attempt === 50) {
          console.error(`could not remove ${this.profile}: ${error.message}`)
          return
        }
        await new Promise((resolve) => setTimeout(resolve, 100))
      }
    }
  }
}
