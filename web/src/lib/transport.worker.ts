// A thread of the page's own for the heavy part of the transport: it makes keystream ahead while answers are on
// their way, sends the requests whose answers may be large and reads those answers while they arrive, decrypting
// them as they come. The page gets the elements of a long list in batches as they are ready, and can read them
// meanwhile.
import { StreamDecryptor, keptKeystream, keystreamLength, makeKeystream } from './cipher'
import { ListSplitter } from './listSplitter'
import { encryptedPost, firstCalls, storePath, type Answer, type Ask, type RequestParts } from './transport'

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

// Sends the request and hands on its answer; gives the plaintext of the answer's rest when `asText` (null once it
// failed).
async function fetchAndRead(id: number, request: RequestParts, keyText: string, iv: string, asText = false): Promise<string | null> {
  let counted = false
  try {
    const response = await fetch(request.url, request.init)
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
    // Keystream is made ahead only while no answer is coming in.
    ++reading
    counted = true
    const list = new ListSplitter((batch) => answer({ id, batch }, [batch.buffer]))
    const stream = new StreamDecryptor(keyText, (piece) => list.push(piece), iv)
    const reader = response.body?.getReader()
    if (reader)
      for (;;) {
        const { done, value } = await reader.read()
        if (done) break
        stream.push(value)
      }
    else stream.push(new Uint8Array(await response.arrayBuffer()))
    stream.end()
    const rest = list.end()
    const text = asText ? new TextDecoder().decode(rest) : ''
    answer({ id, rest, split: list.didSplit }, [rest.buffer])
    return text
  } catch (error) {
    answer({ id, error: error instanceof Error ? error.message : String(error) })
    return null
  } finally {
    if (counted) --reading
    prepare()
  }
}

// "stat", then the loads at once, only when the server took the code: the lists then hold at least every change up
// to the position "stat" told.
async function first(ask: Extract<Ask, { kind: 'first' }>) {
  const call = (c: (typeof firstCalls)[number], asText = false) => {
    const url = ask.origin + storePath(ask.nodeId, c.name, c.action)
    return fetchAndRead(c.id, encryptedPost(ask.origin, ask.authCode, url, 'null', ask.iv), ask.origin, ask.iv, asText)
  }
  const [stat, ...loads] = firstCalls
  const text = await call(stat, true)
  let accepted = false
  try {
    accepted = text !== null && (JSON.parse(text) as { success?: unknown }).success === true
  } catch {}
  for (const c of loads) {
    if (accepted) void call(c)
    else answer({ id: c.id, error: 'the lists were not asked for: the server did not answer "stat"' })
  }
}

self.onmessage = (event: MessageEvent<Ask>) => {
  const ask = event.data
  if (ask.kind === 'fetch') void fetchAndRead(ask.id, ask.request, ask.keyText, ask.iv)
  else if (ask.kind === 'first') void first(ask)
  else {
    preparing = ask.on ? { keyText: ask.keyText, iv: ask.iv } : null
    prepare()
  }
}
