// The page's first script, run from its head while the rest of the page is still being read. It starts the
// transport's worker and, with the auth code of this tab's session, has it ask for the lists at once: they are then
// on their way while the application's script is read and run. The application takes the worker and the answers
// over (see lib/offload.ts).
import { newNodeId } from './lib/records'
import { authCodeKey } from './lib/tabStorage'
import type { Answer, Ask, Boot } from './lib/transport'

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
  const w = authCode ? startWorker() : null
  if (authCode && w) {
    const first = { nodeId: newNodeId(), inbox: [] as Answer[] }
    // Kept until the application takes the worker over.
    w.onmessage = (event: MessageEvent<Answer>) => first.inbox.push(event.data)
    const origin = location.origin
    const iv = __ZAVA_PAYLOAD_IV__
    w.postMessage({ kind: 'prepare', keyText: origin, iv, on: true } satisfies Ask)
    w.postMessage({ kind: 'first', origin, authCode, nodeId: first.nodeId, iv } satisfies Ask)
    boot.first = first
  }
} catch {
  // Storage refused: the application asks for everything itself.
}
