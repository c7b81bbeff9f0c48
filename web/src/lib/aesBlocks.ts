// The AES rounds of the keystream as a small WebAssembly module, made here byte by byte: in the browser the same
// table-driven rounds run several times faster than in script, and a large answer needs megabytes of keystream. It
// computes the same blocks as the script rounds in keystream.ts, from the same tables and round keys. For a large
// answer it also decodes the Base64 text and XORs the keystream into the bytes in place, so that the text never
// becomes a string and the keystream is never written out.
//
// Memory (one instance per thread): the four round tables, the S-box, the round keys as big-endian words, the last
// round's keys in memory order, the 128-bit counter as four big-endian words, the Base64 alphabet's values, room
// for the blocks made, then for Base64 text and for its bytes (with 16 bytes to spare on either side, which XORing
// whole blocks may touch).
const table0 = 0
const sboxAt = 4096
const keysAt = 4352 // up to 60 words
const lastKeysAt = 4608
const counterAt = 4624
const base64At = 4864
export const blocksAt = 8192
export const maxBlocks = 4096 // 64 KB at a time
export const textAt = blocksAt + 16 * maxBlocks
export const maxText = 65536
export const plainAt = textAt + maxText + 16
const memoryEnd = plainAt + (maxText / 4) * 3 + 16

// Opcodes used below.
const op = {
  block: 0x02,
  loop: 0x03,
  if: 0x04,
  end: 0x0b,
  br: 0x0c,
  brIf: 0x0d,
  get: 0x20,
  set: 0x21,
  load: 0x28,
  load8: 0x2d,
  store: 0x36,
  const: 0x41,
  return: 0x0f,
  store8: 0x3a,
  eqz: 0x45,
  geU: 0x4f,
  add: 0x6a,
  sub: 0x6b,
  and: 0x71,
  or: 0x72,
  xor: 0x73,
  shl: 0x74,
  shrU: 0x76,
} as const
const voidType = 0x40
const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
const i32 = 0x7f

function leb(n: number, signed = false): number[] {
  const out: number[] = []
  for (;;) {
    const byte = n & 0x7f
    n = signed ? n >> 7 : n >>> 7
    const done = signed ? (n === 0 && !(byte & 0x40)) || (n === -1 && byte & 0x40) : n === 0
    out.push(done ? byte : byte | 0x80)
    if (done) return out
  }
}
const vec = (items: number[][]) => [...leb(items.length), ...items.flat()]
const section = (id: number, body: number[]) => [id, ...leb(body.length), ...body]
const name = (text: string) => [...leb(text.length), ...Array.from(text, (c) => c.charCodeAt(0))]

// A function body's code as it is written, with the instructions every body uses.
function assembler() {
  const code: number[] = []
  const emit = (...bytes: number[]) => code.push(...bytes)
  return {
    code,
    emit,
    get: (l: number) => emit(op.get, l),
    set: (l: number) => emit(op.set, l),
    constant: (n: number) => emit(op.const, ...leb(n, true)),
  }
}

// blocks(rounds, out, count): `count` keystream blocks from the counter on, written from `out` (with `xorInto`,
// XORed into the bytes there); the counter is left after the last.
function blocksCode(xorInto: boolean): number[] {
  // Locals after the three parameters.
  const [rounds, out, count] = [0, 1, 2]
  const c = [3, 4, 5, 6]
  const s = [7, 8, 9, 10]
  const u = [11, 12, 13, 14]
  const k = 15
  const r = 16
  const { code, emit, get, set, constant } = assembler()
  const load = (offset: number) => emit(op.load, 2, ...leb(offset))
  const load8 = (offset: number) => emit(op.load8, 0, ...leb(offset))
  // Pushes the table word for byte `byte` (0 = highest) of local `l`: table `byte`, as the script rounds index.
  const tableWord = (l: number, byte: number) => {
    get(l)
    if (byte === 0) emit(op.const, 24, op.shrU, op.const, 2, op.shl)
    else if (byte === 3) emit(op.const, 2, op.shl, ...[op.const, ...leb(1020, true)], op.and)
    else emit(op.const, byte === 1 ? 14 : 6, op.shrU, op.const, ...leb(1020, true), op.and)
    load(table0 + 1024 * byte)
  }
  // Pushes the S-box byte for byte `byte` of local `l`, moved to bits 8 * `to`.
  const sboxByte = (l: number, byte: number, to: number) => {
    get(l)
    if (byte === 0) emit(op.const, 24, op.shrU)
    else if (byte === 3) emit(op.const, ...leb(255, true), op.and)
    else emit(op.const, byte === 1 ? 16 : 8, op.shrU, op.const, ...leb(255, true), op.and)
    load8(sboxAt)
    if (to) emit(op.const, 8 * to, op.shl)
  }

  for (let i = 0; i < 4; ++i) {
    constant(0)
    load(counterAt + 4 * i)
    set(c[i])
  }
  emit(op.block, voidType, op.loop, voidType)
  get(count)
  emit(op.eqz, op.brIf, 1)
  for (let i = 0; i < 4; ++i) {
    get(c[i])
    constant(0)
    load(keysAt + 4 * i)
    emit(op.xor)
    set(s[i])
  }
  constant(keysAt + 16)
  set(k)
  get(rounds)
  constant(1)
  emit(op.sub)
  set(r)
  // The middle rounds.
  emit(op.loop, voidType)
  for (let i = 0; i < 4; ++i) {
    tableWord(s[i], 0)
    tableWord(s[(i + 1) % 4], 1)
    emit(op.xor)
    tableWord(s[(i + 2) % 4], 2)
    emit(op.xor)
    tableWord(s[(i + 3) % 4], 3)
    emit(op.xor)
    get(k)
    load(4 * i)
    emit(op.xor)
    set(u[i])
  }
  for (let i = 0; i < 4; ++i) {
    get(u[i])
    set(s[i])
  }
  get(k)
  constant(16)
  emit(op.add)
  set(k)
  get(r)
  constant(1)
  emit(op.sub)
  set(r)
  get(r)
  emit(op.brIf, 0, op.end)
  // The last round, its bytes in memory order.
  for (let i = 0; i < 4; ++i) {
    get(out)
    sboxByte(s[i], 0, 0)
    sboxByte(s[(i + 1) % 4], 1, 1)
    emit(op.or)
    sboxByte(s[(i + 2) % 4], 2, 2)
    emit(op.or)
    sboxByte(s[(i + 3) % 4], 3, 3)
    emit(op.or)
    constant(0)
    load(lastKeysAt + 4 * i)
    emit(op.xor)
    if (xorInto) {
      get(out)
      load(4 * i)
      emit(op.xor)
    }
    emit(op.store, 2, ...leb(4 * i))
  }
  // The counter: one 128-bit big-endian integer.
  get(c[3])
  constant(1)
  emit(op.add)
  set(c[3])
  get(c[3])
  emit(op.eqz, op.if, voidType)
  get(c[2])
  constant(1)
  emit(op.add)
  set(c[2])
  get(c[2])
  emit(op.eqz, op.if, voidType)
  get(c[1])
  constant(1)
  emit(op.add)
  set(c[1])
  get(c[1])
  emit(op.eqz, op.if, voidType)
  get(c[0])
  constant(1)
  emit(op.add)
  set(c[0])
  emit(op.end, op.end, op.end)
  get(out)
  constant(16)
  emit(op.add)
  set(out)
  get(count)
  constant(1)
  emit(op.sub)
  set(count)
  emit(op.br, 0, op.end, op.end)
  for (let i = 0; i < 4; ++i) {
    constant(0)
    get(c[i])
    emit(op.store, 2, ...leb(counterAt + 4 * i))
  }
  emit(op.end)
  return [...vec([[...leb(14), i32]]), ...code]
}

// base64(text, length, out): the bytes of `length` characters of Base64 text at `text` (whole groups of four, no
// padding) written from `out`; gives how many, or -1 when a character is outside the alphabet.
function base64Code(): number[] {
  const [text, length, out] = [0, 1, 2]
  const [end, quad] = [3, 4]
  const v = [5, 6, 7, 8]
  const start = 9
  const { code, emit, get, set, constant } = assembler()
  get(out)
  set(start)
  get(text)
  get(length)
  emit(op.add)
  set(end)
  emit(op.block, voidType, op.loop, voidType)
  get(text)
  get(end)
  emit(op.geU, op.brIf, 1)
  // The four values, each 0..63, or 255 outside the alphabet.
  for (let i = 0; i < 4; ++i) {
    get(text)
    emit(op.load8, 0, ...leb(i))
    emit(op.load8, 0, ...leb(base64At))
    set(v[i])
  }
  get(v[0])
  get(v[1])
  emit(op.or)
  get(v[2])
  emit(op.or)
  get(v[3])
  emit(op.or)
  constant(192)
  emit(op.and, op.if, voidType)
  constant(-1)
  emit(op.return, op.end)
  // One 24-bit group.
  for (let i = 0; i < 4; ++i) {
    get(v[i])
    if (i < 3) emit(op.const, ...leb(6 * (3 - i)), op.shl)
    if (i > 0) emit(op.or)
  }
  set(quad)
  for (let i = 0; i < 3; ++i) {
    get(out)
    get(quad)
    if (i < 2) emit(op.const, ...leb(8 * (2 - i)), op.shrU)
    emit(op.store8, 0, ...leb(i))
  }
  get(out)
  constant(3)
  emit(op.add)
  set(out)
  get(text)
  constant(4)
  emit(op.add)
  set(text)
  emit(op.br, 0, op.end, op.end)
  get(out)
  get(start)
  emit(op.sub)
  return [...vec([[...leb(7), i32]]), ...code, op.end]
}

function moduleBytes(): Uint8Array {
  const bodies = [blocksCode(false), blocksCode(true), base64Code()]
  const pages = Math.ceil(memoryEnd / 65536)
  return new Uint8Array([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    ...section(
      1,
      vec([
        [0x60, ...vec([[i32], [i32], [i32]]), ...vec([])],
        [0x60, ...vec([[i32], [i32], [i32]]), ...vec([[i32]])],
      ]),
    ),
    ...section(3, vec([[0], [0], [1]])),
    ...section(5, vec([[0x00, ...leb(pages)]])),
    ...section(
      7,
      vec([
        [...name('blocks'), 0x00, 0],
        [...name('blocksXor'), 0x00, 1],
        [...name('base64'), 0x00, 2],
        [...name('memory'), 0x02, 0],
      ]),
    ),
    ...section(10, vec(bodies.map((body) => [...leb(body.length), ...body]))),
  ])
}

export interface AesBlocks {
  // The memory's words and bytes; views stay valid (the memory never grows).
  words: Int32Array
  bytes: Uint8Array
  blocks(rounds: number, out: number, count: number): void
  blocksXor(rounds: number, out: number, count: number): void
  base64(text: number, length: number, out: number): number
}

let made: AesBlocks | null | undefined

// Whether the function has been made (or found unable to run) on this thread.
export function aesBlocksTried(): boolean {
  return made !== undefined
}

// The function with its tables filled in, or null where WebAssembly cannot run (or the platform is big-endian: the
// tables are written in this platform's order and read in WebAssembly's).
export function aesBlocks(tables: Int32Array[], sbox: Uint8Array): AesBlocks | null {
  if (made !== undefined) return made
  made = null
  try {
    if (typeof WebAssembly !== 'object' || new Uint8Array(new Uint32Array([1]).buffer)[0] !== 1) return null
    const instance = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes()))
    const memory = instance.exports.memory as WebAssembly.Memory
    const words = new Int32Array(memory.buffer)
    const bytes = new Uint8Array(memory.buffer)
    tables.forEach((t, i) => words.set(t, (table0 + 1024 * i) / 4))
    bytes.set(sbox, sboxAt)
    bytes.fill(255, base64At, base64At + 256)
    for (let i = 0; i < 64; ++i) bytes[base64At + alphabet.charCodeAt(i)] = i
    const e = instance.exports
    made = {
      words,
      bytes,
      blocks: e.blocks as AesBlocks['blocks'],
      blocksXor: e.blocksXor as AesBlocks['blocksXor'],
      base64: e.base64 as AesBlocks['base64'],
    }
  } catch {
    made = null
  }
  return made
}

export const wordsAt = { keys: keysAt / 4, lastKeys: lastKeysAt / 4, counter: counterAt / 4 }
