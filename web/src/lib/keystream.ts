// AES in CTR mode as the payload cipher uses it: every message starts its counter at the same IV under the
// same key (the server's origin), so every message is XORed with the same keystream. It is made once per key
// and grown as longer messages come, with table-driven AES on 32-bit words; a large answer then costs one XOR.

const sbox = new Uint8Array(256)
// Signed words throughout: the engine keeps them as small integers instead of boxing values above 2^31.
const t0 = new Int32Array(256)
const t1 = new Int32Array(256)
const t2 = new Int32Array(256)
const t3 = new Int32Array(256)
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1
// Blocks beyond the kept part are made this many at a time (64 KB).
const maxBlocks = 4096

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

export class Keystream {
  // The kept part: the keystream every message starts with, made once.
  private bytes = new Uint8Array(0)
  private made = 0
  private readonly roundKeys: Int32Array
  // The last round's keys with their bytes in memory order, for writing whole words.
  private readonly lastKeys: Int32Array
  private readonly iv = new Int32Array(4)
  // Where blocks beyond the kept part are made.
  private scratch: Int32Array | null = null

  // Up to `keep` bytes are kept; beyond them the blocks are made for each message and dropped (a large answer
  // comes seldom, and making its blocks costs less than writing them to fresh memory and reading them back).
  constructor(
    key: Uint8Array,
    iv: Uint8Array,
    readonly keep = 1 << 20,
  ) {
    if (iv.length !== 16) throw new Error('the IV must be 16 bytes')
    this.roundKeys = expandKey(key)
    const last = this.roundKeys.subarray(this.roundKeys.length - 4)
    this.lastKeys = littleEndian
      ? last.map((w) => (w >>> 24) | ((w >>> 8) & 0xff00) | ((w & 0xff00) << 8) | (w << 24))
      : last
    for (let i = 0; i < 4; ++i)
      this.iv[i] = (iv[4 * i] << 24) | (iv[4 * i + 1] << 16) | (iv[4 * i + 2] << 8) | iv[4 * i + 3]
  }

  // Makes the kept part up to `length` bytes (at most `keep`).
  private take(length: number) {
    const end = Math.min(Math.ceil(length / 16) * 16, Math.ceil(this.keep / 16) * 16)
    if (end > this.made) {
      this.reserve(end)
      this.makeBlocks(this.made / 16, (end - this.made) / 16, this.bytes, this.made)
      this.made = end
    }
  }

  // Bytes of the keystream made so far, from its start.
  get length(): number {
    return this.made
  }

  // Takes `bytes` as the keystream from its start, made elsewhere (by the browser's own AES: AES-CTR over zero
  // bytes gives the keystream itself), when they reach further than what is made here. They are kept whole, also
  // beyond `keep`: whoever made them wanted that many.
  adopt(bytes: Uint8Array) {
    const whole = bytes.length - (bytes.length % 16)
    if (whole <= this.made) return
    this.bytes = bytes.subarray(0, whole)
    this.made = whole
  }

  // XORs `data` in place with the keystream from byte `offset` on.
  apply(data: Uint8Array, offset = 0): Uint8Array {
    const kept = Math.max(0, Math.min(data.length, Math.max(this.keep, this.made) - offset))
    if (kept > 0) {
      this.take(offset + kept)
      xor(data.subarray(0, kept), this.bytes, offset)
    }
    for (let i = kept; i < data.length;) {
      const at = offset + i
      const skip = at % 16
      const count = Math.min(maxBlocks, Math.ceil((skip + data.length - i) / 16))
      const blocks = this.blocksFor(Math.floor(at / 16), count)
      const n = Math.min(data.length - i, 16 * count - skip)
      xor(data.subarray(i, i + n), blocks, skip)
      i += n
    }
    return data
  }

  // Room for `length` bytes of the kept part, made at once instead of by doubling.
  private reserve(length: number) {
    const end = Math.min(Math.ceil(length / 16) * 16, Math.ceil(this.keep / 16) * 16)
    if (end <= this.bytes.length) return
    const bigger = new Uint8Array(Math.max(end, Math.min(2 * this.bytes.length, this.keep), 4096))
    bigger.set(this.bytes.subarray(0, this.made))
    this.bytes = bigger
  }

  // `count` blocks from block `first` on, in a buffer of their own (valid until the next call).
  private blocksFor(first: number, count: number): Uint8Array {
    if (!this.scratch) this.scratch = new Int32Array(4 * maxBlocks)
    const out = new Uint8Array(this.scratch.buffer, 0, 16 * count)
    this.makeBlocks(first, count, out, 0)
    return out
  }

  // The counter of block `first`: the IV plus `first`, one 128-bit big-endian integer.
  private counterOf(first: number): Int32Array {
    const c = new Int32Array(4)
    let carry = first
    for (let i = 3; i >= 0; --i) {
      const sum = (this.iv[i] >>> 0) + carry
      c[i] = sum | 0
      carry = Math.floor(sum / 0x100000000)
    }
    return c
  }

  // Writes `count` blocks from block `first` on into `out` from byte `at` (a multiple of 16).
  private makeBlocks(first: number, count: number, out: Uint8Array, at: number) {
    const words = new Int32Array(out.buffer, out.byteOffset + at, 4 * count)
    const rk = this.roundKeys
    const rounds = rk.length / 4 - 1
    const c = this.counterOf(first)
    let c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3] // prettier-ignore
    for (let w = 0; w < words.length; w += 4) {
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
      if (littleEndian) {
        words[w] =
          (sbox[s0 >>> 24] | (sbox[(s1 >>> 16) & 255] << 8) | (sbox[(s2 >>> 8) & 255] << 16) | (sbox[s3 & 255] << 24)) ^
          lk[0]
        words[w + 1] =
          (sbox[s1 >>> 24] | (sbox[(s2 >>> 16) & 255] << 8) | (sbox[(s3 >>> 8) & 255] << 16) | (sbox[s0 & 255] << 24)) ^
          lk[1]
        words[w + 2] =
          (sbox[s2 >>> 24] | (sbox[(s3 >>> 16) & 255] << 8) | (sbox[(s0 >>> 8) & 255] << 16) | (sbox[s1 & 255] << 24)) ^
          lk[2]
        words[w + 3] =
          (sbox[s3 >>> 24] | (sbox[(s0 >>> 16) & 255] << 8) | (sbox[(s1 >>> 8) & 255] << 16) | (sbox[s2 & 255] << 24)) ^
          lk[3]
      } else {
        words[w] =
          ((sbox[s0 >>> 24] << 24) | (sbox[(s1 >>> 16) & 255] << 16) | (sbox[(s2 >>> 8) & 255] << 8) | sbox[s3 & 255]) ^
          lk[0]
        words[w + 1] =
          ((sbox[s1 >>> 24] << 24) | (sbox[(s2 >>> 16) & 255] << 16) | (sbox[(s3 >>> 8) & 255] << 8) | sbox[s0 & 255]) ^
          lk[1]
        words[w + 2] =
          ((sbox[s2 >>> 24] << 24) | (sbox[(s3 >>> 16) & 255] << 16) | (sbox[(s0 >>> 8) & 255] << 8) | sbox[s1 & 255]) ^
          lk[2]
        words[w + 3] =
          ((sbox[s3 >>> 24] << 24) | (sbox[(s0 >>> 16) & 255] << 16) | (sbox[(s1 >>> 8) & 255] << 8) | sbox[s2 & 255]) ^
          lk[3]
      }
      c3 = (c3 + 1) | 0
      if (c3 === 0) {
        c2 = (c2 + 1) | 0
        if (c2 === 0) {
          c1 = (c1 + 1) | 0
          if (c1 === 0) c0 = (c0 + 1) | 0
        }
      }
    }
  }
}

// XORs `data` in place with `ks` from byte `offset` on, a word at a time where both are aligned.
function xor(data: Uint8Array, ks: Uint8Array, offset: number) {
  let i = 0
  if ((data.byteOffset & 3) === 0 && ((ks.byteOffset + offset) & 3) === 0) {
    const a = new Int32Array(data.buffer, data.byteOffset, data.length >> 2)
    const b = new Int32Array(ks.buffer, ks.byteOffset + offset, data.length >> 2)
    for (; i < a.length; ++i) a[i] ^= b[i]
    i *= 4
  }
  for (; i < data.length; ++i) data[i] ^= ks[offset + i]
}
