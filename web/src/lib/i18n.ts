// Texts: the Chinese text is the key; English comes from the program's own locale file.
import english from '../../../assets/locale_en.json'

const table: Record<string, string> =
  typeof navigator !== 'undefined' && navigator.language.toLowerCase().startsWith('en') ? english : {}

export const language = table === english ? 'en' : 'zh-CN'

export function tr(text: string): string {
  return table[text] ?? text
}

// "%1", "%2", ... replaced by the arguments.
export function format(text: string, ...args: (string | number)[]): string {
  return text.replace(/%(\d+)/g, (whole, n) => (args[+n - 1] !== undefined ? String(args[+n - 1]) : whole))
}
