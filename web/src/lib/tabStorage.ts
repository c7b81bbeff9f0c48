// What a tab keeps in the browser's storage, read by the page's head script as well as by the application.

// The auth code, for this tab's session only.
export const authCodeKey = 'zava.authCode'

// How much keystream the largest answer of this server needed last time.
export const keystreamHintKey = 'zava.keystreamBytes'

// How much keystream to make ahead before the first lists are in: 4 MB (about 10,000 entries), or as much as the
// largest answer of an earlier visit needed.
export function keystreamAhead(): number {
  const hint = Number(localStorage.getItem(keystreamHintKey) ?? 0) || 0
  return Math.max(4 << 20, Math.min(64 << 20, hint))
}
