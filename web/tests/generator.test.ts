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
