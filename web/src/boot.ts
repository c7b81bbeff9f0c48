// The page's first script, run from its head while the rest of the page is still being read. With the auth code of
// this tab's session it asks for the lists at once, through the transport's worker, which reads them as they come:
// they are on their way, and being read, while the application's script is read and run. The application
// is started once the lists have been asked for: compiling and running it would hold the asking up. It takes the
// answers and the worker over (see lib/offload.ts).
import { decrypt, prepareKeystream } from './lib/cipher'
import { newNodeId } from './lib/records'
import { authCodeKey } from './lib/tabStorage'
import { encryptedPost, firstCalls, storePath, type Answer, type Ask, type Boot } from './lib/transport'

let worker: Worker | null | undefined
function startWorker(): Worker | null {
  if (worker === undefined) {
    worker = null
    try {
      if (typeof Worker === 'function') {
        const script = URL.createObjectURL(new Blob([__ZAVA_WORKER_SCRIPT__], { type: 'text/javascript' }))
        const w = new Worker(script)
        // Until the application listens.
        w.onmessage = (event: MessageEvent<Answer>) => {
          if ('sent' in event.data) sent.get(event.data.id)?.()
          else boot.said.push(event.data)
        }
        w.onerror = () => (boot.failed = true)
        worker = w
      }
    } catch {
      worker = null
    }
  }
  return boot.failed ? null : worker
}

const boot: Boot = { worker: startWorker, said: [], failed: false, first: null }
// The requests the worker has been asked to send, by id, until it says they went out.
const sent = new Map<number, () => void>()
window.zavaBoot = boot

// The application's module is in the page as text (the element "zava-app"), run from here.
let started = false
function startApplication() {
  if (started) return
  started = true
  const script = document.createElement('script')
  script.type = 'module'
  script.textContent = document.getElementById('zava-app')?.textContent ?? ''
  document.head.append(script)
}

const sentAll: Promise<void>[] = []
let loadsOut: Promise<void> | null = null
try {
  const authCode = sessionStorage.getItem(authCodeKey)
  if (authCode) {
    const origin = location.origin
    // Over https the browser's AES makes the keystream for the answers read here; the short requests below do
    // not wait for it.
    prepareKeystream(origin).catch(() => {})
    const nodeId = newNodeId()
    const answers = new Map<string, Promise<Response | number>>()
    const request = (c: (typeof firstCalls)[number]) =>
      encryptedPost(origin, authCode, origin + storePath(nodeId, c.name, c.action), 'null')
    const call = (c: (typeof firstCalls)[number]) => {
      const r = request(c)
      return fetch(r.url, r.init)
    }
    const [stat, ...loads] = firstCalls
    // "stat" is read here; the loads go out once the server has answered it and taken the code: the lists then
    // hold at least every change up to the position it told.
    const statText = call(stat).then((r) =>
      r.ok ? r.text() : Promise.reject(new Error(`${r.status} ${r.statusText}`)),
    )
    answers.set(
      storePath(nodeId, stat.name, stat.action),
      statText.then((text) => new Response(text)),
    )
    // The worker starts meanwhile: it asks for the long answers itself and reads them as they arrive, whatever the
    // page is doing.
    startWorker()
    const accepted = statText.then(
      (text) => (JSON.parse(decrypt(origin, text)) as { success?: unknown }).success === true,
    )
    loads.forEach((c, i) => {
      const id = -1 - i
      const answer = accepted.then<Response | number>((yes) => {
        if (!yes) throw new Error('the server did not take the code')
        const reader = startWorker()
        if (!reader) return call(c)
        sentAll.push(new Promise<void>((resolve) => sent.set(id, resolve)))
        reader.postMessage({
          kind: 'fetch',
          id,
          request: request(c),
          keyText: origin,
          iv: __ZAVA_PAYLOAD_IV__,
        } satisfies Ask)
        return id
      })
      // Nobody may take it (a session that ended): it fails quietly then.
      answer.catch(() => {})
      answers.set(storePath(nodeId, c.name, c.action), answer)
    })
    // The loads go out in the reactions registered above, before this one.
    boot.first = {
      nodeId,
      answers,
      asked: accepted.then(
        () => {},
        () => {},
      ),
    }
    // The application waits until they are out: the worker's start needs this thread (for a moment) as well.
    loadsOut = boot.first.asked.then(() => Promise.all(sentAll)).then(() => {})
  }
} catch {
  // Storage refused: the application asks for everything itself.
}

// Once the page has been read, and the lists have been asked for (or 200 ms on at most).
const read = new Promise<void>((resolve) => {
  if (document.readyState !== 'loading') resolve()
  else document.addEventListener('DOMContentLoaded', () => resolve(), { once: true })
})
const out = loadsOut
read
  .then(() => (out ? Promise.race([out, new Promise((resolve) => setTimeout(resolve, 200))]) : undefined))
  .then(startApplication)
