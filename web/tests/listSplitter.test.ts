import { describe, expect, it } from 'vitest'
import { ListSplitter } from '../src/lib/listSplitter'

// What the page makes of the batches and the rest: the value JSON.parse gives for the whole text. Each piece is
// given in one buffer that is overwritten once it has been pushed, as the decryptor does.
function read(text: string, sizes: number[]): unknown {
  const bytes = new TextEncoder().encode(text)
  const list: unknown[] = []
  const s = new ListSplitter((json) => list.push(...(JSON.parse(new TextDecoder().decode(json)) as unknown[])))
  const reused = new Uint8Array(Math.max(...sizes))
  for (let at = 0, i = 0; at < bytes.length; at += sizes[i++ % sizes.length]) {
    const piece = bytes.subarray(at, at + sizes[i % sizes.length])
    reused.set(piece)
    s.push(reused.subarray(0, piece.length))
    reused.fill(0x7b)
  }
  const rest = JSON.parse(new TextDecoder().decode(s.end())) as { data?: unknown }
  if (s.didSplit) rest.data = list
  return rest
}

const entries = Array.from({ length: 40 }, (_, i) => ({
  id: `v${i}`,
  title: `条目 ${i} "quoted" \\ back, [brackets] {braces}: colon`,
  items: [{ username: 'data', password: ['', `p\u00e9-${i}`, '\u{1F511}'] }],
  data: [i, { data: [] }],
  onTop: i % 3 === 0,
  n: i * 1.5e-3,
  none: null,
}))

const valid = [
  JSON.stringify({ success: true, message: 'success', data: entries }),
  JSON.stringify({ data: entries, success: true, message: 'data' }),
  JSON.stringify({ success: true, message: 'success', data: entries }, null, 2),
  JSON.stringify({ success: true, message: 'success', data: [] }),
  ' { "success" : true , "message" : "success" , "data" : [ ] } ',
  JSON.stringify({ success: true, message: 'success', data: [1, 'two', [3], null, false, { x: 'y' }] }),
  JSON.stringify({ success: false, message: 'AuthError', data: false }),
  JSON.stringify({ success: true, message: 'success', data: null }),
  JSON.stringify({ success: true, message: 'success', data: { data: [1, 2] } }),
  JSON.stringify({ success: true, message: 'success', data: 'data' }),
  '{"success":true,"message":"success","d\\u0061ta":[1,2]}',
  '{"success":true,"dat":[1],"datum":[2],"data2":[3],"message":"\\"data\\":[4]","data":[5]}',
  JSON.stringify({ success: true, message: 'success', data: [entries[0]] }),
]

describe('ListSplitter', () => {
  it.each([[[1]], [[3, 7, 64]], [[1 << 20]]])('gives what JSON.parse gives, for pieces of %j', (sizes) => {
    for (const text of valid) expect(read(text, sizes)).toEqual(JSON.parse(text))
  })

  it('hands a long list on in several batches as it arrives, each of whole elements', () => {
    const many = Array.from({ length: 100 }, () => entries).flat()
    const text = JSON.stringify({ success: true, message: 'success', data: many })
    const bytes = new TextEncoder().encode(text)
    const batches: unknown[][] = []
    const s = new ListSplitter((json) => batches.push(JSON.parse(new TextDecoder().decode(json)) as unknown[]))
    const reused = new Uint8Array(5000)
    for (let at = 0; at < bytes.length; at += 5000) {
      const piece = bytes.subarray(at, at + 5000)
      reused.set(piece)
      s.push(reused.subarray(0, piece.length))
      reused.fill(0x2c)
    }
    s.end()
    expect(batches.length).toBeGreaterThan(3)
    expect(batches.flat()).toEqual(many)
  })

  // Invalid texts stay invalid: the splitter refuses them, or a batch or the rest does not parse.
  it.each([
    '{"data":[1,]}',
    '{"data":[,1]}',
    '{"data":[1,,2]}',
    '{"data":[1 2]}',
    '{"data":[1}',
    '{"data":[1]',
    '{"data":[1]]}',
    '{"data":[{"a":1]}]}',
    '{"data":["x]}',
    '{"x":"data":[1]}',
    '{"data":[1]}}',
    '{"data":[1]} {"data":[2]}',
    '{"data":[1],}',
    '{"data":[01]}',
  ])('refuses %s', (text) => {
    expect(() => JSON.parse(text)).toThrow()
    for (const sizes of [[1], [1 << 20]]) expect(() => read(text, sizes)).toThrow()
  })

  // Valid JSON, but which of the two lists counts would depend on the order; the server never sends it.
  it('refuses a text that names "data" twice', () => {
    expect(() => read('{"data":[1],"data":[2]}', [1 << 20])).toThrow(/twice/)
  })
})
