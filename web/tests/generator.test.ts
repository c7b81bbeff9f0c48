import { describe, expect, it } from 'vitest'
import { generatePassword, symbols } from '../src/lib/generator'

describe('password generator', () => {
  it('makes 4 letters, 4 digits and 4 symbols by default, in random places', () => {
    const seen = new Set<string>()
    for (let i = 0; i < 200; ++i) {
      const p = generatePassword()
      expect(p).toHaveLength(12)
      expect(p.replace(/[^a-zA-Z]/g, '')).toHaveLength(4)
      expect(p.replace(/[^0-9]/g, '')).toHaveLength(4)
      expect([...p].filter((c) => symbols.includes(c))).toHaveLength(4)
      seen.add(p)
    }
    expect(seen.size).toBeGreaterThan(190)
  })

  it('makes the six-digit login password form', () => {
    expect(generatePassword(0, 6, 0)).toMatch(/^[0-9]{6}$/)
  })

  it('uses both cases and every symbol', () => {
    const all = Array.from({ length: 300 }, () => generatePassword()).join('')
    expect(all).toMatch(/[a-z]/)
    expect(all).toMatch(/[A-Z]/)
    for (const s of symbols) expect(all).toContain(s)
  })
})

import {
  characterSets,
  defaultOptions,
  digitSet,
  generateWith,
  generatorKey,
  loadOptions,
  lowerSet,
  normalizeOptions,
  saveOptions,
  upperSet,
  wideSymbols,
  words,
  type GeneratorOptions,
} from '../src/lib/generator'

const chars = (o: Partial<GeneratorOptions>): GeneratorOptions => ({ ...defaultOptions(), mode: 'characters', ...o })
const phrase = (o: Partial<GeneratorOptions>): GeneratorOptions => ({ ...defaultOptions(), mode: 'passphrase', ...o })

class MemoryStorage {
  items = new Map<string, string>()
  getItem(k: string) {
    return this.items.get(k) ?? null
  }
  setItem(k: string, v: string) {
    this.items.set(k, v)
  }
}

function chiSquare(counts: number[]): number {
  const total = counts.reduce((a, b) => a + b, 0)
  const expected = total / counts.length
  return counts.reduce((s, c) => s + ((c - expected) * (c - expected)) / expected, 0)
}

describe('generator options', () => {
  it.each([
    [
      'shortest, all sets',
      chars({ length: 8 }),
      8,
      lowerSet + upperSet + digitSet + wideSymbols,
      [lowerSet, upperSet, digitSet, wideSymbols],
    ],
    [
      'longest, all sets',
      chars({ length: 64 }),
      64,
      lowerSet + upperSet + digitSet + wideSymbols,
      [lowerSet, upperSet, digitSet, wideSymbols],
    ],
    ['digits only', chars({ length: 10, lower: false, upper: false, symbols: false }), 10, digitSet, [digitSet]],
    [
      'letters, no look-alikes',
      chars({ length: 20, digits: false, symbols: false, noLookAlikes: true }),
      20,
      'abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ',
      [lowerSet, upperSet],
    ],
    [
      'too short is raised to 8',
      chars({ length: 3, upper: false, digits: false, symbols: false }),
      8,
      lowerSet,
      [lowerSet],
    ],
    [
      'too long is cut to 64',
      chars({ length: 500, lower: false, digits: false, symbols: false }),
      64,
      upperSet,
      [upperSet],
    ],
    [
      'no set chosen gives lower case',
      chars({ length: 9, lower: false, upper: false, digits: false, symbols: false }),
      9,
      lowerSet,
      [lowerSet],
    ],
  ])('%s', (_name, options, length, allowed, required) => {
    for (let i = 0; i < 300; ++i) {
      const p = generateWith(options)
      expect(p).toHaveLength(length)
      for (const c of p) expect(allowed).toContain(c)
      for (const set of required) expect([...p].some((c) => set.includes(c))).toBe(true)
    }
  })

  it.each([
    ['fewest words', phrase({ words: 4 }), 4, '-', false],
    ['most words, digit', phrase({ words: 10, separator: '.', addDigit: true }), 10, '.', true],
    ['too many cut to 10', phrase({ words: 99, addDigit: true }), 10, '-', true],
    ['unknown separator becomes -', phrase({ words: 5, separator: '<b>' }), 5, '-', false],
  ])('passphrase: %s', (_name, options, count, separator, digit) => {
    for (let i = 0; i < 200; ++i) {
      const parts = generateWith(options).split(separator)
      expect(parts).toHaveLength(count)
      let digits = 0
      for (let part of parts) {
        if (/[0-9]$/.test(part)) {
          ++digits
          part = part.slice(0, -1)
        }
        expect(words).toContain(part)
      }
      expect(digits).toBe(digit ? 1 : 0)
    }
  })

  it.each([
    ['nothing stored', null],
    ['not JSON', '{oops'],
    ['not an object', '[1,2]'],
    ['unknown mode', '{"mode":"emoji"}'],
    ['explicit classic', '{"mode":"classic","length":40}'],
  ])('keeps the classic form with %s', (_name, stored) => {
    const storage = new MemoryStorage()
    if (stored !== null) storage.setItem(generatorKey, stored)
    const o = loadOptions(storage as unknown as Storage)
    expect(o.mode).toBe('classic')
    for (let i = 0; i < 50; ++i) {
      const p = generateWith(o)
      expect(p).toHaveLength(12)
      expect(p.replace(/[^a-zA-Z]/g, '')).toHaveLength(4)
      expect(p.replace(/[^0-9]/g, '')).toHaveLength(4)
    }
  })

  it('reads back what it saved, clamped', () => {
    const storage = new MemoryStorage() as unknown as Storage
    saveOptions(phrase({ words: 7, separator: ' ', addDigit: true }), storage)
    expect(loadOptions(storage)).toEqual(phrase({ words: 7, separator: ' ', addDigit: true }))
    expect(normalizeOptions({ mode: 'characters', length: 2, words: 64, lower: 'no' })).toMatchObject({
      length: 8,
      words: 10,
      lower: true,
    })
  })

  it('draws every character evenly', () => {
    const o = chars({ length: 64, noLookAlikes: true })
    const all = characterSets(o).join('')
    const counts = new Array(all.length).fill(0)
    for (let i = 0; i < 1500; ++i) for (const c of generateWith(o)) ++counts[all.indexOf(c)]
    const dof = all.length - 1
    expect(chiSquare(counts)).toBeLessThan(dof + 6 * Math.sqrt(2 * dof))
  })
})
