// How hard a password is to guess, from zxcvbn's estimate (the zxcvbn-ts port), as a level for the bar
// (0 weakest to 4) and a short reason. The desktop comes to the same verdicts through Debian's libzxcvbn;
// both are checked against one table of passwords.
import { zxcvbn, zxcvbnOptions } from '@zxcvbn-ts/core'
import { adjacencyGraphs, dictionary } from '@zxcvbn-ts/language-common'

zxcvbnOptions.setOptions({ dictionary: { ...dictionary }, graphs: adjacencyGraphs })

export type StrengthReason = 'none' | 'tooShort' | 'common' | 'sameAsUsername' | 'crackable' | 'strong'
export interface Strength {
  level: number
  reason: StrengthReason
  guesses: number
}

export const minLength = 8
// Guesses per second of an attacker holding a slowly hashed copy, zxcvbn's usual offline measure.
export const guessesPerSecond = 1e4

function scoreOf(guesses: number): number {
  if (guesses < 1e3 + 5) return 0
  if (guesses < 1e6 + 5) return 1
  if (guesses < 1e8 + 5) return 2
  if (guesses < 1e10 + 5) return 3
  return 4
}

export function estimate(password: string, username = ''): Strength {
  if (!password) return { level: 0, reason: 'none', guesses: 0 }
  const user = username.trim()
  const result = zxcvbn(password, user ? [user] : [])
  const guesses = result.guesses
  const seq = result.sequence
  // A single dictionary word (or its leet form) that covers the whole password is one of the known ones.
  const common =
    seq.length === 1 && seq[0].pattern === 'dictionary' && seq[0].i === 0 && seq[0].j === password.length - 1
  if ([...password].length < minLength) return { level: 0, reason: 'tooShort', guesses }
  if (user && password.toLowerCase() === user.toLowerCase()) return { level: 0, reason: 'sameAsUsername', guesses }
  if (common) return { level: 0, reason: 'common', guesses }
  const level = scoreOf(guesses)
  return { level, reason: level >= 4 ? 'strong' : 'crackable', guesses }
}

// Whole days an attacker needs, at least 1.
export function crackDays(s: Strength): number {
  return Math.max(1, Math.ceil(s.guesses / guessesPerSecond / 86400))
}

// The untranslated reason: "太短", "常见密码", "与用户名相同", "可在 %1 天内被破解", "很强".
export function reasonText(s: Strength): string {
  switch (s.reason) {
    case 'tooShort':
      return '太短'
    case 'common':
      return '常见密码'
    case 'sameAsUsername':
      return '与用户名相同'
    case 'crackable':
      return '可在 %1 天内被破解'
    case 'strong':
      return '很强'
    default:
      return ''
  }
}
