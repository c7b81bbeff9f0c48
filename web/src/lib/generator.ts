import { randomIndex } from './records'
import wordText from '../../../assets/words/passphrase.txt?raw'

export const symbols = '~!@#$%^&*()_+'

// The sets of the characters mode; the same as the desktop's.
export const lowerSet = 'abcdefghijklmnopqrstuvwxyz'
export const upperSet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
export const digitSet = '0123456789'
export const wideSymbols = '~!@#$%^&*()_+-=[]{};:,.?'
export const lookAlikes = '0Oo1lI'
export const separators = ['-', '_', '.', ' ', '']
export const minLength = 8
export const maxLength = 64
export const minWords = 4
export const maxWords = 10

// The passphrase words the desktop ships as well.
export const words: string[] = wordText
  .split('\n')
  .map((w) => w.trim())
  .filter((w) => w)

export type GeneratorMode = 'classic' | 'characters' | 'passphrase'
export interface GeneratorOptions {
  mode: GeneratorMode
  length: number
  lower: boolean
  upper: boolean
  digits: boolean
  symbols: boolean
  noLookAlikes: boolean
  words: number
  separator: string
  addDigit: boolean
}

export function defaultOptions(): GeneratorOptions {
  return {
    mode: 'classic',
    length: 16,
    lower: true,
    upper: true,
    digits: true,
    symbols: true,
    noLookAlikes: false,
    words: 5,
    separator: '-',
    addDigit: false,
  }
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n))

// Whatever was stored (or typed into the storage by hand) brought into range; anything unreadable gives the
// classic defaults.
export function normalizeOptions(value: unknown): GeneratorOptions {
  const o = defaultOptions()
  if (!value || typeof value !== 'object' || Array.isArray(value)) return o
  const v = value as Record<string, unknown>
  if (v.mode === 'characters' || v.mode === 'passphrase') o.mode = v.mode
  const int = (x: unknown, fallback: number) => (typeof x === 'number' && Number.isInteger(x) ? x : fallback)
  const bool = (x: unknown, fallback: boolean) => (typeof x === 'boolean' ? x : fallback)
  o.length = clamp(int(v.length, o.length), minLength, maxLength)
  o.words = clamp(int(v.words, o.words), minWords, maxWords)
  o.lower = bool(v.lower, o.lower)
  o.upper = bool(v.upper, o.upper)
  o.digits = bool(v.digits, o.digits)
  o.symbols = bool(v.symbols, o.symbols)
  o.noLookAlikes = bool(v.noLookAlikes, o.noLookAlikes)
  o.addDigit = bool(v.addDigit, o.addDigit)
  if (typeof v.separator === 'string' && separators.includes(v.separator)) o.separator = v.separator
  if (!o.lower && !o.upper && !o.digits && !o.symbols) o.lower = true
  return o
}

// The choice of this browser, never part of the shared Setting record.
export const generatorKey = 'zava.generator'

export function loadOptions(storage: Storage | undefined = globalThis.localStorage): GeneratorOptions {
  try {
    const text = storage?.getItem(generatorKey)
    return normalizeOptions(text ? JSON.parse(text) : null)
  } catch {
    return defaultOptions()
  }
}

export function saveOptions(options: GeneratorOptions, storage: Storage | undefined = globalThis.localStorage) {
  try {
    storage?.setItem(generatorKey, JSON.stringify(normalizeOptions(options)))
  } catch {
    // A browser that refuses storage keeps the choice for this page only.
  }
}

// letters + digits + symbols characters: each set drawn uniformly (letters upper-cased with even odds),
// then shuffled so that every order is equally likely.
export function generatePassword(letters = 4, digits = 4, symbolCount = 4): string {
  const chars: string[] = []
  for (let i = 0; i < letters; ++i) {
    const c = String.fromCharCode(97 + randomIndex(26))
    chars.push(randomIndex(2) ? c.toUpperCase() : c)
  }
  for (let i = 0; i < digits; ++i) chars.push(String(randomIndex(10)))
  for (let i = 0; i < symbolCount; ++i) chars.push(symbols[randomIndex(symbols.length)])
  for (let i = chars.length - 1; i > 0; --i) {
    const j = randomIndex(i + 1)
    ;[chars[i], chars[j]] = [chars[j], chars[i]]
  }
  return chars.join('')
}

export function characterSets(options: GeneratorOptions): string[] {
  const o = normalizeOptions(options)
  const sets: string[] = []
  const add = (on: boolean, set: string) => {
    if (on) sets.push(o.noLookAlikes ? [...set].filter((c) => !lookAlikes.includes(c)).join('') : set)
  }
  add(o.lower, lowerSet)
  add(o.upper, upperSet)
  add(o.digits, digitSet)
  add(o.symbols, wideSymbols)
  return sets
}

// Every character from the union, drawn again while a chosen set is missing: all passwords holding each set
// stay equally likely.
function characterPassword(o: GeneratorOptions): string {
  const sets = characterSets(o)
  const all = sets.join('')
  for (;;) {
    let p = ''
    for (let i = 0; i < o.length; ++i) p += all[randomIndex(all.length)]
    if (sets.every((set) => [...p].some((c) => set.includes(c)))) return p
  }
}

function passphrase(o: GeneratorOptions, list: string[]): string {
  const picked = Array.from({ length: o.words }, () => list[randomIndex(list.length)])
  if (o.addDigit) picked[randomIndex(picked.length)] += String(randomIndex(10))
  return picked.join(o.separator)
}

export function generateWith(options: GeneratorOptions, list: string[] = words): string {
  const o = normalizeOptions(options)
  if (o.mode === 'characters') return characterPassword(o)
  if (o.mode === 'passphrase' && list.length) return passphrase(o, list)
  return generatePassword()
}
