import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { crackDays, estimate, reasonText } from '../src/lib/strength'

// The table the desktop's tests read as well: both estimators must agree on every row.
const table: { password: string; username: string; level: number; reason: string }[] = JSON.parse(
  readFileSync(new URL('../../tests/support/password-strength.json', import.meta.url), 'utf8'),
)

describe('password strength', () => {
  it('has a table to check', () => expect(table.length).toBeGreaterThanOrEqual(20))

  it.each(table.map((r) => [`${r.password}/${r.username}`, r] as const))('%s', (_name, row) => {
    const s = estimate(row.password, row.username)
    expect(s.reason).toBe(row.reason)
    expect(s.level).toBe(row.level)
  })

  it.each([
    ['', '', ''],
    ['abc', '', '太短'],
    ['密码密码', '', '太短'],
    ['OctoCat2024', ' octocat2024 ', '与用户名相同'],
    ['dragon2024', '', '可在 %1 天内被破解'],
    ['xK9#mQ2$vL7!', '', '很强'],
  ])('reason of %s', (password, username, text) => expect(reasonText(estimate(password, username))).toBe(text))

  it('counts days at ten thousand guesses a second', () => {
    expect(crackDays(estimate('dragon2024'))).toBe(1)
    const strong = estimate('xK9#mQ2$vL7!')
    expect(crackDays(strong)).toBe(Math.ceil(strong.guesses / 1e4 / 86400))
    expect(crackDays(strong)).toBeGreaterThan(365)
  })
})
