// A thread of the page's own for the heavy part of the transport: it makes keystream ahead while answers are on
// their way, and reads the bodies of answers that may be large (handed over by the page as streams, or asked for
// here), decrypting them as they arrive. The page gets the elements of a long list in batches as they are ready, and can read them
// meanwhile.
import { StreamDecryptor, keptKeystream, keystreamLength, makeKeystream } from './cipher'
import { ListSplitter } from './listSplitter'
import type { Answer, Ask, RequestParts } from './transport'

const answer = (a: Answer, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(a, transfer)

// Keystream ahead: the part that is kept, in short slices while no answer is being read (an arriving answer makes
// what it needs itself, first).
let preparing: { keyText: string; iv: string } | null = null
let slicing = false
let reading = 0
// A message instead of a timer: nested timers wait at least 4 ms each.
const slices = new MessageChannel()

function prepareSlice() {
  slicing = false
  const p = preparing
  if (!p || reading > 0) return
  const made = keystreamLength(p.keyText, p.iv)
  if (made >= keptKeystream(p.keyText, p.iv)) return
  makeKeystream(p.keyText, made + 32 * 1024, p.iv)
  prepare()
}
slices.port1.onmessage = prepareSlice

function prepare() {
  if (slicing) return
  slicing = true
  slices.port2.postMessage(null)
}

// Reads an answer's body (or first sends the request) and hands it on.
async function read(id: number, from: ReadableStream<Uint8Array> | RequestParts, keyText: string, iv: string) {
  // Keystream is made ahead only while no answer is coming in.
  ++reading
  try {
    let body = from
    if (!(body instanceof ReadableStream)) {
      const request = fetch(body.url, body.init)
      answer({ id, sent: true })
      const response = await request
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
      if (!response.body) throw new Error('the answer has no body')
      body = response.body
    }
    const reader = body.getReader()
    const list = new ListSplitter((batch) => answer({ id, batch }, [batch.buffer]))
    const stream = new StreamDecryptor(keyText, (piece) => list.push(piece), iv)
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      stream.push(value)
    }
    stream.end()
    const rest = list.end()
    answer({ id, rest, split: list.didSplit }, [rest.buffer])
  } catch (error) {
    answer({ id, error: error instanceof Error ? error.message : String(error) })
  } finally {
    --reading
    prepare()
  }
}

self.onmessage = (event: MessageEvent<Ask>) => {
  const ask = event.data
  if (ask.kind === 'read') void read(ask.id, ask.body, ask.keyText, ask.iv)
  else if (ask.kind === 'fetch') void read(ask.id, ask.request, ask.keyText, ask.iv)
  else {
    preparing = ask.on ? { keyText: ask.keyText, iv: ask.iv } : null
    prepare()
  }
}
