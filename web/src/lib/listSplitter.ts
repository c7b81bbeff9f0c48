// Splits an answer's JSON text, given in pieces of UTF-8 bytes, so that a long list in it can be read while the
// rest is still arriving: the elements of the top-level member "data", when it is an array, come out in batches,
// each batch the JSON text of an array of whole elements; everything else comes out at the end as the JSON text
// of the object with an empty array in that member's place. Splitting happens only at ASCII bytes outside
// strings, so batches and rest decode exactly as the whole text would; what is not valid JSON stays invalid in a
// batch or in the rest, or is refused here.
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
  // The bytes of the batch under way (from the first element not yet handed on) and of the rest.
  private batch: Uint8Array[] = []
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
    let nextBackslash = -2 // not looked for yet
    for (let i = 0; i < n; ++i) {
      if (this.inString) {
        if (this.escaped) {
          this.escaped = false
          continue
        }
        // Most of the text is inside strings: on to the next quote or backslash.
        if (nextBackslash !== -1 && nextBackslash < i) nextBackslash = piece.indexOf(backslash, i)
        const q = piece.indexOf(quote, i)
        const end = q < 0 ? n : q
        const stop = nextBackslash >= 0 && nextBackslash < end ? nextBackslash : end
        if (this.keyMatched >= 0) this.matchKey(piece, i, stop)
        if (stop === n) break
        i = stop
        if (piece[i] === backslash) {
          this.escaped = true
          this.keyMatched = -1
          continue
        }
        this.inString = false
        this.afterDataKey = this.keyMatched === data.length
        this.keyMatched = -1
        continue
      }
      const b = piece[i]
      if (isSpace(b)) continue
      const afterDataKey = this.afterDataKey
      const dataValue = this.dataValue
      this.afterDataKey = false
      this.dataValue = false
      if (this.splitting && this.depth === 2) {
        if (b === comma) {
          if (!this.valueBegun) throw new Error('the answer is not valid JSON')
          this.valueBegun = false
          ++this.commas
          lastComma = i
          continue
        }
        if (b !== closeBracket && b !== closeBrace) this.valueBegun = true
      }
      if (b === quote) {
        this.inString = true
        this.keyMatched = this.depth === 1 ? 0 : -1
      } else if (b === colon) {
        this.dataValue = this.depth === 1 && afterDataKey
      } else if (b === openBracket || b === openBrace) {
        ++this.depth
        if (dataValue && b === openBracket && this.depth === 2) {
          if (this.split) throw new Error('the answer names "data" twice')
          this.splitting = true
          this.split = true
          this.valueBegun = false
          this.commas = 0
          this.rest.push(piece.subarray(from, i + 1))
          from = i + 1
        }
      } else if (b === closeBracket || b === closeBrace) {
        if (this.depth === 0) throw new Error('the answer is not valid JSON')
        if (this.splitting && this.depth === 2) {
          if (this.commas > 0 && !this.valueBegun) throw new Error('the answer is not valid JSON')
          this.batch.push(piece.subarray(from, i))
          this.flush()
          from = i
          lastComma = -1
          this.splitting = false
        }
        --this.depth
      }
    }
    if (this.splitting) {
      // Whole elements go on as one batch; the element under way waits for the next piece.
      if (lastComma >= 0) {
        this.batch.push(piece.subarray(from, lastComma))
        this.flush()
        from = lastComma + 1
      }
      this.batch.push(piece.subarray(from))
    } else this.rest.push(piece.subarray(from))
  }

  // The rest of the text: the object with an empty array in place of the list.
  end(): Uint8Array {
    if (this.splitting || this.depth !== 0 || this.inString) throw new Error('the answer ends too early')
    return join(this.rest, 0, 0)
  }

  // Whether the string's bytes from `from` to `to` go on matching `data`.
  private matchKey(piece: Uint8Array, from: number, to: number) {
    if (this.keyMatched + (to - from) > data.length) {
      this.keyMatched = -1
      return
    }
    for (let j = from; j < to; ++j)
      if (piece[j] !== data[this.keyMatched++]) {
        this.keyMatched = -1
        return
      }
  }

  private flush() {
    const json = join(this.batch, openBracket, closeBracket)
    this.batch = []
    // A batch of nothing but white space (an empty list) is not handed on.
    for (let i = 1; i < json.length - 1; ++i)
      if (!isSpace(json[i])) {
        this.onBatch(json)
        return
      }
  }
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
