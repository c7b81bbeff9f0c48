import { afterEach, describe, expect, it, vi } from 'vitest'
import { encrypt } from '../src/lib/cipher'
import { readAnswer } from '../src/lib/offload'
import type { Answer } from '../src/lib/transport'

// Without a worker (as here) an answer is read on the page, the same way: decrypted and split while it arrives.
describe('reading an answer', () => {
  const origin = 'http://192.168.1.5:7780'
  const streamed = (text: string, size: number) =>
    new Response(
      new ReadableStream({
        start(controller) {
          for (let at = 0; at < text.length; at += size)
            controller.enqueue(new TextEncoder().encode(text.slice(at, at + size)))
          controller.close()
        },
      }),
    )

  it('gives the envelope with every element of its list converted', async () => {
    const data = Array.from({ length: 500 }, (_, i) => ({ id: `v${i}`, title: `条目 ${i}` }))
    const text = encrypt(origin, JSON.stringify({ success: true, message: 'success', data }))
    const value = await readAnswer(streamed(text, 999), origin, (o) => ({ ...o, seen: true }))
    expect(value).toEqual({ success: true, message: 'success', data: data.map((o) => ({ ...o, seen: true })) })
  })

  it('gives an envelope without a list as it is, and refuses a broken answer', async () => {
    const refused = encrypt(origin, JSON.stringify({ success: false, message: 'AuthError', data: false }))
    expect(await readAnswer(streamed(refused, 7), origin, () => 1)).toEqual({
      success: false,
      message: 'AuthError',
      data: false,
    })
    await expect(readAnswer(streamed(refused.slice(0, -4), 7), origin)).rejects.toThrow()
    await expect(readAnswer(streamed(encrypt(origin, '{"data":[1,]}'), 7), origin)).rejects.toThrow()
  })
})

// With the head script: the answers of the calls it made are read on its worker (their bodies handed over), each
// only once, and other long answers are fetched there.
describe('the head script’s calls and worker', () => {
  const origin = 'http://192.168.1.5:7780'
  const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value))
  const posted: { kind: string; id: number; body?: unknown }[] = []
  const worker = {
    onmessage: null as ((event: { data: Answer }) => void) | null,
    onerror: null as (() => void) | null,
    postMessage: (ask: (typeof posted)[number]) => posted.push(ask),
  }
  const send = (a: Answer) => worker.onmessage?.({ data: a })
  const answers = new Map<string, Promise<Response | number>>()
  // What the worker said before the application listened.
  const said: Answer[] = []

  async function offload(withWorker = true) {
    vi.resetModules()
    posted.length = 0
    vi.stubGlobal('window', {
      zavaBoot: {
        worker: () => (withWorker ? worker : null),
        said,
        failed: false,
        first: { nodeId: 'n1', answers, asked: Promise.resolve() },
      },
    })
    return import('../src/lib/offload')
  }
  afterEach(() => vi.unstubAllGlobals())

  it('reads a first answer on the worker once, with every element converted, and other long answers as well', async () => {
    const { takeFirstAnswer, fetchAnswer } = await offload()
    answers.set('/api/n1/vault/load', Promise.resolve(new Response('cipher text')))
    const vaults = takeFirstAnswer('/api/n1/vault/load', origin, true, (o) => ({ ...o, seen: true }))
    expect(takeFirstAnswer('/api/n1/vault/load', origin, true)).toBeNull()
    expect(takeFirstAnswer('/api/other/category/load', origin, true)).toBeNull()
    await vi.waitFor(() => expect(posted.length).toBe(1))
    const read = posted[0]
    expect(read.kind).toBe('read')
    expect(read.body).toBeInstanceOf(ReadableStream)
    send({ id: read.id, batch: bytes([{ id: 'a' }, { id: 'b' }]) })
    send({ id: read.id, batch: bytes([{ id: 'c' }]) })
    send({ id: read.id, rest: bytes({ success: true, message: 'success', data: [] }), split: true })
    expect(await vaults).toEqual({
      success: true,
      message: 'success',
      data: ['a', 'b', 'c'].map((id) => ({ id, seen: true })),
    })

    vi.stubGlobal('fetch', async () => new Response('cipher text'))
    const request = { url: 'http://h/api/n1/vault/load', init: { method: 'POST' as const, headers: {}, body: 'x' } }
    const later = fetchAnswer(request, 'http://h')
    await vi.waitFor(() => expect(posted.length).toBe(2))
    const ask = posted[1]
    expect(ask.kind).toBe('read')
    expect(ask.id).not.toBe(read.id)
    send({ id: ask.id, rest: bytes({ success: true, message: 'success', data: true }), split: false })
    expect(await later).toEqual({ success: true, message: 'success', data: true })
  })

  it('takes over what the worker read of first answers before the application listened, in order', async () => {
    said.push({ id: -1, batch: bytes([{ id: 'a' }]) }, { id: -2, batch: bytes([{ id: 'x' }]) })
    const { takeFirstAnswer, dropFirstAnswers } = await offload()
    answers.set('/api/n1/vault/load', Promise.resolve(-1))
    answers.set('/api/n1/category/load', Promise.resolve(-2))
    answers.set('/api/n1/setting/load', Promise.resolve(-3))
    // The application listens from its first take on; the second answer is taken later.
    const vaults = takeFirstAnswer('/api/n1/vault/load', origin, true, (o) => ({ ...o, seen: true }))
    await vi.waitFor(() => expect(said).toEqual([]))
    send({ id: -2, batch: bytes([{ id: 'y' }]) })
    send({ id: -1, batch: bytes([{ id: 'b' }]) })
    send({ id: -1, rest: bytes({ success: true, message: 'success', data: [] }), split: true })
    expect(await vaults).toEqual({
      success: true,
      message: 'success',
      data: ['a', 'b'].map((id) => ({ id, seen: true })),
    })
    const categories = takeFirstAnswer('/api/n1/category/load', origin, true)
    await Promise.resolve()
    send({ id: -2, rest: bytes({ success: true, message: 'success', data: [] }), split: true })
    expect(await categories).toEqual({ success: true, message: 'success', data: [{ id: 'x' }, { id: 'y' }] })
    // Not one for the page's own readings: nothing is read twice.
    expect(posted.filter((ask) => ask.kind === 'read')).toEqual([])

    // A session that ended: what the worker still says of its readings is dropped.
    dropFirstAnswers()
    send({ id: -3, rest: bytes({ success: true, data: [] }), split: true })
    expect(takeFirstAnswer('/api/n1/setting/load', origin, true)).toBeNull()
  })

  it('reads a first answer on the page without a worker, and fails one that failed', async () => {
    const { takeFirstAnswer, dropFirstAnswers } = await offload(false)
    answers.set(
      '/api/n1/category/stat',
      Promise.resolve(new Response(encrypt(origin, JSON.stringify({ success: true, data: { lastCommitId: 'c7' } })))),
    )
    answers.set('/api/n1/setting/load', Promise.resolve(new Response('', { status: 502, statusText: 'Bad Gateway' })))
    const refused = Promise.reject(new Error('the server did not take the code'))
    refused.catch(() => {})
    answers.set('/api/n1/category/load', refused)
    expect(await takeFirstAnswer('/api/n1/category/stat', origin, false)).toEqual({
      success: true,
      data: { lastCommitId: 'c7' },
    })
    await expect(takeFirstAnswer('/api/n1/setting/load', origin, true)).rejects.toThrow('502 Bad Gateway')
    dropFirstAnswers()
    expect(takeFirstAnswer('/api/n1/category/load', origin, true)).toBeNull()
  })
})
