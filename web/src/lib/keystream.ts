// AES in CTR mode as the payload cipher uses it: every message starts its counter at the same IV under the
// same key (the server's origin), so every message is XORed with the same keystream. It is made once per key
// and grown as longer messages come, with table-driven AES on 32-bit words (in WebAssembly where it runs, see
// aesBlocks.ts); a large answer then costs one XOR.
import { aesBlocks, blocksAt, maxBlocks, wordsAt } from './aesBlocks'

const sbox = new Uint8Array(256)
// Signed words throughout: the engine keeps them as small integers instead of boxing values above 2^31.
const t0 = new Int32Array(256)
const t1 = new Int32Array(256)
const t2 = new Int32Array(256)
const t3 = new Int32Array(256)
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1

// The S-box from the multiplicative inverse in GF(2^8) and the affine map; the round tables from it.
{
  const xtime = (x: number) => ((x << 1) ^ (x & 0x80 ? 0x1b : 0)) & 0xff
  const rotl8 = (x: number, n: number) => ((x << n) | (x >> (8 - n))) & 0xff
  let p = 1
  let q = 1
  do {
    p = p ^ xtime(p) // p times 3
    q ^= q << 1 // q divided by 3
    q ^= q << 2
    q ^= q << 4
    q &= 0xff
    if (q & 0x80) q ^= 0x09
    sbox[p] = q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63
  } while (p !== 1)
  sbox[0] = 0x63
  for (let i = 0; i < 256; ++i) {
    const s = sbox[i]
    const s2 = xtime(s)
    const w = (s2 << 24) | (s << 16) | (s << 8) | (s2 ^ s)
    t0[i] = w
    t1[i] = (w >>> 8) | (w << 24)
    t2[i] = (w >>> 16) | (w << 16)
    t3[i] = (w >>> 24) | (w << 8)
  }
}

const subWord = (w: number) =>
  (sbox[w >>> 24] << 24) | (sbox[(w >>> 16) & 255] << 16) | (sbox[(w >>> 8) & 255] << 8) | sbox[w & 255]

// The round keys of a 16-, 24- or 32-byte key, as big-endian words.
export function expandKey(key: Uint8Array): Int32Array {
  const nk = key.length / 4
  if (nk !== 4 && nk !== 6 && nk !== 8) throw new Error(`AES needs a key of 16, 24 or 32 bytes, not ${key.length}`)
  const rounds = nk + 6
  const w = new Int32Array(4 * (rounds + 1))
  for (let i = 0; i < nk; ++i)
    w[i] = (key[4 * i] << 24) | (key[4 * i + 1] << 16) | (key[4 * i + 2] << 8) | key[4 * i + 3]
  let rcon = 1
  for (let i = nk; i < w.length; ++i) {
    let temp = w[i - 1]
    if (i % nk === 0) {
      temp = subWord((temp << 8) | (temp >>> 24)) ^ (rcon << 24)
      rcon = ((rcon << 1) ^ (rcon & 0x80 ? 0x1b : 0)) & 0xff
    } else if (nk > 6 && i % nk === 4) temp = subWord(temp)
    w[i] = w[i - nk] ^ temp
  }
  return w
}

// Whether the rounds run in WebAssembly here.
export function roundsInWebAssembly(): boolean {
  return aesBlocks([t0, t1, t2, t3], sbox) !== null
}

export class Keystream {
  private bytes = new Uint8Array(0)
  private made = 0
  private words = new Int32Array(0)
  private readonly roundKeys: Int32Array
  // The last round's keys with their bytes in memory order, for writing whole words.
  private readonly lastKeys: Int32Array
  private readonly counter = new Int32Array(4)

  // `engine` 'script' keeps the rounds in script (the tests compare both).
  constructor(key: Uint8Array, iv: Uint8Array, private readonly engine: 'fastest' | 'script' = 'fastest') {
    if (iv.length !== 16) throw new Error('the IV must be 16 bytes')
    this.roundKeys = expandKey(key)
    const last = this.roundKeys.subarray(this.roundKeys.length - 4)
    this.lastKeys = littleEndian ? last.map((w) => (w >>> 24) | ((w >>> 8) & 0xff00) | ((w & 0xff00) << 8) | (w << 24)) : last
    for (let i = 0; i < 4; ++i)
      this.counter[i] = (iv[4 * i] << 24) | (iv[4 * i + 1] << 16) | (iv[4 * i + 2] << 8) | iv[4 * i + 3]
  }

  get length(): number {
    return this.made
  }

  // At least `length` bytes of keystream, counting from the IV.
  take(length: number): Uint8Array {
    if (length > this.made) this.grow(length)
    return this.bytes
  }

  // XORs `data` in place with the keystream from byte `offset` on.
  apply(data: Uint8Array, offset = 0): Uint8Array {
    const ks = this.take(offset + data.length)
    let i = 0
    if (data.byteOffset % 4 === 0 && offset % 4 === 0) {
      const a = new Uint32Array(data.buffer, data.byteOffset, data.length >> 2)
      const b = new Uint32Array(ks.buffer, offset, data.length >> 2)
      for (; i < a.length; ++i) a[i] ^= b[i]
      i *= 4
    }
    for (; i < data.length; ++i) data[i] ^= ks[offset + i]
    return data
  }

  // Room for `length` bytes, made at once instead of by doubling.
  reserve(length: number) {
    const end = Math.ceil(length / 16) * 16
    if (end <= this.bytes.length) return
    const bigger = new Uint8Array(Math.max(end, 4096))
    this.words = new Int32Array(bigger.buffer)
    bigger.set(this.bytes.subarray(0, this.made))
    this.bytes = bigger
  }

  private grow(length: number) {
    const end = Math.ceil(length / 16) * 16
    if (end > this.bytes.length) this.reserve(Math.max(end, this.bytes.length * 2))
    const wasm = this.engine === 'fastest' ? aesBlocks([t0, t1, t2, t3], sbox) : null
    if (wasm) {
      wasm.words.set(this.roundKeys, wordsAt.keys)
      wasm.words.set(this.lastKeys, wordsAt.lastKeys)
      wasm.words.set(this.counter, wordsAt.counter)
      const rounds = this.roundKeys.length / 4 - 1
      for (let at = this.made; at < end; ) {
        const count = Math.min(maxBlocks, (end - at) / 16)
        wasm.blocks(rounds, blocksAt, count)
        this.bytes.set(wasm.bytes.subarray(blocksAt, blocksAt + 16 * count), at)
        at += 16 * count
      }
      this.counter.set(wasm.words.subarray(wordsAt.counter, wordsAt.counter + 4))
      this.made = end
      return
    }
    const words = this.words
    const rk = this.roundKeys
    const rounds = rk.length / 4 - 1
    const c = this.counter
    let c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3] // prettier-ignore
    for (let at = this.made; at < end; at += 16) {
      let s0 = c0 ^ rk[0], s1 = c1 ^ rk[1], s2 = c2 ^ rk[2], s3 = c3 ^ rk[3] // prettier-ignore
      let k = 4
      for (let r = 1; r < rounds; ++r, k += 4) {
        const u0 = t0[s0 >>> 24] ^ t1[(s1 >>> 16) & 255] ^ t2[(s2 >>> 8) & 255] ^ t3[s3 & 255] ^ rk[k]
        const u1 = t0[s1 >>> 24] ^ t1[(s2 >>> 16) & 255] ^ t2[(s3 >>> 8) & 255] ^ t3[s0 & 255] ^ rk[k + 1]
        const u2 = t0[s2 >>> 24] ^ t1[(s3 >>> 16) & 255] ^ t2[(s0 >>> 8) & 255] ^ t3[s1 & 255] ^ rk[k + 2]
        const u3 = t0[s3 >>> 24] ^ t1[(s0 >>> 16) & 255] ^ t2[(s1 >>> 8) & 255] ^ t3[s2 & 255] ^ rk[k + 3]
        s0 = u0
        s1 = u1
        s2 = u2
        s3 = u3
      }
      // The last round has no column mixing; its bytes go out in order, as whole words in memory order.
      const lk = this.lastKeys
      const w = at >> 2
      if (littleEndian) {
        words[w] = (sbox[s0 >>> 24] | (sbox[(s1 >>> 16) & 255] << 8) | (sbox[(s2 >>> 8) & 255] << 16) | (sbox[s3 & 255] << 24)) ^ lk[0]
        words[w + 1] = (sbox[s1 >>> 24] | (sbox[(s2 >>> 16) & 255] << 8) | (sbox[(s3 >>> 8) & 255] << 16) | (sbox[s0 & 255] << 24)) ^ lk[1]
        words[w + 2] = (sbox[s2 >>> 24] | (sbox[(s3 >>> 16) & 255] << 8) | (sbox[(s0 >>> 8) & 255] << 16) | (sbox[s1 & 255] << 24)) ^ lk[2]
        words[w + 3] = (sbox[s3 >>> 24] | (sbox[(s0 >>> 16) & 255] << 8) | (sbox[(s1 >>> 8) & 255] << 16) | (sbox[s2 & 255] << 24)) ^ lk[3]
      } else {
        words[w] = ((sbox[s0 >>> 24] << 24) | (sbox[(s1 >>> 16) & 255] << 16) | (sbox[(s2 >>> 8) & 255] << 8) | sbox[s3 & 255]) ^ lk[0]
        words[w + 1] = ((sbox[s1 >>> 24] << 24) | (sbox[(s2 >>> 16) & 255] << 16) | (sbox[(s3 >>> 8) & 255] << 8) | sbox[s0 & 255]) ^ lk[1]
        words[w + 2] = ((sbox[s2 >>> 24] << 24) | (sbox[(s3 >>> 16) & 255] << 16) | (sbox[(s0 >>> 8) & 255] << 8) | sbox[s1 & 255]) ^ lk[2]
        words[w + 3] = ((sbox[s3 >>> 24] << 24) | (sbox[(s0 >>> 16) & 255] << 16) | (sbox[(s1 >>> 8) & 255] << 8) | sbox[s2 & 255]) ^ lk[3]
      }
      // The counter block is one 128-bit big-endian integer.
      c3 = (c3 + 1) | 0
      if (c3 === 0) {
        c2 = (c2 + 1) | 0
        if (c2 === 0) {
          c1 = (c1 + 1) | 0
          if (c1 === 0) c0 = (c0 + 1) | 0
        }
      }
    }
    c[0] = c0
    c[1] = c1
    c[2] = c2
    c[3] = c3
    this.made = end
  }
}
