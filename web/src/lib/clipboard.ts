// Copies a text; a copied password is taken off the clipboard after 30 s unless something else was copied
// since (when the browser lets the page read the clipboard back) or the browser refuses a copy without a gesture.
let clearTimer: ReturnType<typeof setTimeout> | undefined

async function write(text: string): Promise<void> {
  if (navigator.clipboard && window.isSecureContext) return navigator.clipboard.writeText(text)
  // Plain http on a LAN address: the async clipboard is unavailable, the copy command still works (also for
  // the empty text that clears it, where the browser allows a copy without a user's gesture).
  const put = (event: ClipboardEvent) => {
    event.clipboardData?.setData('text/plain', text)
    event.preventDefault()
  }
  document.addEventListener('copy', put)
  try {
    if (!document.execCommand('copy')) throw new Error('copy refused')
  } finally {
    document.removeEventListener('copy', put)
  }
}

export async function copyText(text: string, secret = false, clearAfter = 30000): Promise<void> {
  await write(text)
  if (!secret) return
  clearTimeout(clearTimer)
  clearTimer = setTimeout(async () => {
    try {
      if (navigator.clipboard?.readText && (await navigator.clipboard.readText()) !== text) return
    } catch {
      // Reading refused: clear anyway, as the desktop does, rather than leave the password there.
    }
    await write('').catch(() => {})
  }, clearAfter)
}
