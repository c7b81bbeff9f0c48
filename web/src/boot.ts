// The page's first script, run from its head while the rest of the page is still being read. With the auth code of
// this tab's session it asks for the lists at once, so that they are on their way while the application's script
// is read and run, and starts the transport's worker, which will read the long answers. The application takes the
// answers and the worker over (see lib/offload.ts).
import { decrypt } from './lib/cipher'
import { newNodeId } from './lib/records'
import { authCodeKey } from './lib/tabStorage'
import { encryptedPost, firstCalls, storePath, type Ask, type Boot } from './lib/transport'

let worker: Worker | null | undefined
function startWorker(): Worker | null {
  if (worker === undefined) {
    worker = null
    try {
      if (typeof Worker === 'function') {
        const script = URL.createObjectURL(new Blob([__ZAVA_WORKER_SCRIPT__], { type: 'text/javascript' }))
        worker = new Worker(script)
      }
    } catch {
      worker = null
    }
  }
  return worker
}

const boot: Boot = { worker: startWorker, first: null }
window.zavaBoot = boot
try {
  const authCode = sessionStorage.getItem(authCodeKey)
  if (authCode) {
    const origin = location.origin
    const nodeId = newNodeId()
    const answers = new Map<string, Promise<Response>>()
    const call = (c: (typeof firstCalls)[number]) => {
      const r = encryptedPost(origin, authCode, origin + storePath(nodeId, c.name, c.action), 'null')
      return fetch(r.url, r.init)
    }
    const [stat, ...loads] = firstCalls
    // "stat" is read here; the loads go out once the server has answered it and taken the code: the lists then
    // hold at least every change up to the position it told.
    const statText = call(stat).then((r) => (r.ok ? r.text() : Promise.reject(new Error(`${r.status} ${r.statusText}`))))
    answers.set(storePath(nodeId, stat.name, stat.action), statText.then((text) => new Response(text)))
    const accepted = statText.then((text) => (JSON.parse(decrypt(origin, text)) as { success?: unknown }).success === true)
    for (const c of loads) {
      const answer = accepted.then((yes) => (yes ? call(c) : Promise.reject(new Error('the server did not take the code'))))
      // Nobody may take it (a session that ended): it fails quietly then.
      answer.catch(() => {})
      answers.set(storePath(nodeId, c.name, c.action), answer)
    }
    // The loads go out in the reactions registered above, before this one.
    boot.first = { nodeId, answers, asked: accepted.then(() => {}, () => {}) }
    startWorker()?.postMessage({ kind: 'prepare', keyText: origin, iv: __ZAVA_PAYLOAD_IV__, on: true } satisfies Ask)
  }
} catch {
  // Storage refused: the application asks for everything itself.
}
