import { describe, expect, it } from 'vitest'
import { entryDate, formatPattern } from '../src/lib/dates'
import { timestamp } from '../src/lib/records'

describe('entry dates', () => {
  const now = new Date(2026, 5, 15, 12, 0)
  const at = (...parts: [number, number, number, number, number, number?]) => timestamp(new Date(...parts))

  it.each([
    ['a minute ago', at(2026, 5, 15, 11, 59), '今天 11:59'],
    ['yesterday 23:59', at(2026, 5, 14, 23, 59), '昨天 23:59'],
    ['exactly midnight today counts as yesterday', '2026-06-15T00:00:00.000', '昨天 00:00'],
    ['3 March of this year', at(2026, 2, 3, 8, 5), '3月03日 08:05'],
    ['last year', at(2025, 11, 31, 23, 0), '2025年12月31日 23:00'],
  ])('%s', (_name, createdAt, expected) => {
    expect(entryDate(createdAt, now)).toBe(expected)
  })

  it('formats the English patterns of the locale file', () => {
    const d = new Date(2026, 2, 3, 8, 5)
    expect(formatPattern(d, "'Today' HH:mm")).toBe('Today 08:05')
    expect(formatPattern(d, 'MMM d, yyyy, HH:mm')).toBe('Mar 3, 2026, 08:05')
  })
})
