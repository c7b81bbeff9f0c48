import { randomIndex } from './records'

export const symbols = '~!@#$%^&*()_+'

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
