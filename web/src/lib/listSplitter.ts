// Splits an answer's JSON text, given in pieces of UTF-8 bytes, so that a long list in it can be read while the
// rest is still arriving: the elements of the top-level member "data", when it is an array, come out in batches,
// each batch the JSON text of an array of whole elements; everything else comes out at the end as the JSON text
// of the object with an empty array in that member's place. Splitting happens only at ASCII bytes outside
// strings, so batches and rest decode exactly as the whole text would; what is not valid JSON stays invalid in a
// batch or in the rest, or is refused here. A piece's bytes are copied where they are kept: the caller may reuse
// them once push() returns.
const quote = 0x22
const backslash = 0x5c
const comma = 0x2c
const colon = 0x3a
const openBracket = 0x5b
const closeBracket = 0x5d
const openBrace = 0x7b
const closeBrace = 0x7d
const isSpace = (b: number) => b === 0x20 || b === 0x0a || b === 0x0d || b === 0x09
const data = [0x64, 0x61, 0x74, 0x61]
// The least a batch holds, but for the last: each is one message from the worker, and one text for the page to read.
const minBatch = 256 * 1024

export class ListSplitter {
  private depth = 0
  private inString = false
  private escaped = false
  // How many bytes of a string at depth 1 have matched `data` so far, or -1.
  private keyMatched = -1
  private afterDataKey = false
  private dataValue = false
  private splitting = false
  private split = false
  // Inside the list: whether a value has begun since the last separator, and whether a comma was seen.
  private valueBegun = false
  private commas = 0
  // The batch under way: "[" and the list's bytes from the first element not yet handed on, in `pending` up to
  // `length`. The bytes of the rest.
  private pending = new Uint8Array(0)
  private length = 0
  private readonly rest: Uint8Array[] = []

  constructor(private readonly onBatch: (json: Uint8Array) => void) {}

  // Whether the list was split off: the rest then holds an empty array in its place.
  get didSplit(): boolean {
    return this.split
  }

  push(piece: Uint8Array): void {
    const n = piece.length
    let from = 0 // the part of `piece` not yet given to the batch or the rest starts here
    let lastComma = -1
    // The state in locals while the piece is scanned: this loop sees every byte of a long list.
    let depth = this.depth
    let inString = this.inString
    let escaped = this.escaped
    let keyMatched = this.keyMatched
    let afterDataKey = this.afterDataKey
    let dataValue = this.dataValue
    let splitting = this.splitting
    let valueBegun = this.valueBegun
    let commas = this.commas
    for (let i = 0; i < n; ++i) {
      let b = piece[i]
      if (inString) {
        if (escaped) {
          escaped = false
          continue
        }
        // Most of the text is inside strings: on to the next quote or backslash.
        const start = i
        while (b !== quote && b !== backslash && ++i < n) b = piece[i]
        if (keyMatched >= 0) keyMatched = matchKey(piece, start, i, keyMatched)
        if (i === n) break
        if (b === backslash) {
          escaped = true
          keyMatched = -1
          continue
        }
        inString = false
        afterDataKey = keyMatched === data.length
        keyMatched = -1
        continue
      }
      if (b === 0x20 || b === 0x0a || b === 0x0d || b === 0x09) continue
      const wasAfterDataKey = afterDataKey
      const wasDataValue = dataValue
      afterDataKey = false
      dataValue = false
      if (splitting && depth === 2) {
        if (b === comma) {
          if (!valueBegun) throw new Error('the answer is not valid JSON')
          valueBegun = false
          ++commas
          lastComma = i
          continue
        }
        if (b !== closeBracket && b !== closeBrace) valueBegun = true
      }
      if (b === quote) {
        inString = true
        keyMatched = depth === 1 ? 0 : -1
      } else if (b === colon) {
        dataValue = depth === 1 && wasAfterDataKey
      } else if (b === openBracket || b === openBrace) {
        ++depth
        if (wasDataValue && b === openBracket && depth === 2) {
          if (this.split) throw new Error('the answer names "data" twice')
          splitting = true
          this.split = true
          valueBegun = false
          commas = 0
          this.rest.push(piece.slice(from, i + 1))
          from = i + 1
          this.pending = new Uint8Array(minBatch + 64 * 1024)
          this.pending[0] = openBracket
          this.length = 1
        }
      } else if (b === closeBracket || b === closeBrace) {
        if (depth === 0) throw new Error('the answer is not valid JSON')
        if (splitting && depth === 2) {
          if (commas > 0 && !valueBegun) throw new Error('the answer is not valid JSON')
          this.append(piece, from, i)
          this.flush(this.length)
          from = i
          lastComma = -1
          splitting = false
        }
        --depth
      }
    }
    this.depth = depth
    this.inString = inString
    this.escaped = escaped
    this.keyMatched = keyMatched
    this.afterDataKey = afterDataKey
    this.dataValue = dataValue
    this.splitting = splitting
    this.valueBegun = valueBegun
    this.commas = commas
    if (splitting) {
      // Whole elements go on as one batch once there are enough of them; the element under way waits.
      const comma = lastComma >= 0 ? this.length + (lastComma - from) : -1
      this.append(piece, from, n)
      if (comma >= minBatch) this.flush(comma)
    } else this.rest.push(piece.slice(from))
  }

  private append(piece: Uint8Array, from: number, to: number) {
    const needed = this.length + (to - from) + 1
    if (needed > this.pending.length) {
      const bigger = new Uint8Array(Math.max(needed, 2 * this.pending.length))
      bigger.set(this.pending.subarray(0, this.length))
      this.pending = bigger
    }
    this.pending.set(piece.subarray(from, to), this.length)
    this.length += to - from
  }

  // The rest of the text: the object with an empty array in place of the list.
  end(): Uint8Array {
    if (this.splitting || this.depth !== 0 || this.inString) throw new Error('the answer ends too early')
    return join(this.rest, 0, 0)
  }

  // Hands on the batch up to `end` (a separating comma, or the list's end); what follows starts the next one.
  private flush(end: number) {
    const json = this.pending
    if (end < this.length) {
      const next = new Uint8Array(Math.max(minBatch + 64 * 1024, this.length - end + 1))
      next[0] = openBracket
      next.set(json.subarray(end + 1, this.length), 1)
      this.pending = next
      this.length -= end
    } else {
      this.pending = new Uint8Array(0)
      this.length = 0
    }
    json[end] = closeBracket
    // A batch of nothing but white space (an empty list) is not handed on.
    for (let i = 1; i < end; ++i)
      if (!isSpace(json[i])) {
        this.onBatch(json.subarray(0, end + 1))
        return
      }
  }
}

// How many bytes of `data` a string's bytes match once those from `from` to `to` are added to the `matched` ones
// before them, or -1 when they no longer match.
function matchKey(piece: Uint8Array, from: number, to: number, matched: number): number {
  if (matched + (to - from) > data.length) return -1
  for (let j = from; j < to; ++j) if (piece[j] !== data[matched++]) return -1
  return matched
}

// The parts joined, between the bytes `open` and `close` when they are not 0.
function join(parts: Uint8Array[], open: number, close: number): Uint8Array {
  let length = open ? 2 : 0
  for (const p of parts) length += p.length
  const out = new Uint8Array(length)
  let at = 0
  if (open) out[at++] = open
  for (const p of parts) {
    out.set(p, at)
    at += p.length
  }
  if (close) out[at] = close
  return out
}
