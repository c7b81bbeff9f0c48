// Sound attachments play in place: which names count as sound, their label and the time shown beside them.

// Case-sensitive: "song.MP3" stays an ordinary file.
export function isAudio(name: string): boolean {
  return /\.(mp3|wav)$/.test(name)
}

// The name without its last extension, the remaining parts run together: "a.b.mp3" gives "ab".
export function audioLabel(name: string): string {
  const parts = name.split('.')
  if (parts.length > 1) parts.pop()
  return parts.join('')
}

// Hours without a leading zero, two-digit minutes and seconds: 0:03:25.
export function clock(milliseconds: number): string {
  const seconds = Math.floor(Math.max(0, milliseconds) / 1000)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${Math.floor(seconds / 3600)}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`
}

// The time left once the position is known, else the length once known, else "00:00:00".
export function timeText(durationMs: number | null, positionMs: number | null): string {
  if (durationMs !== null && positionMs !== null) return clock(durationMs - positionMs)
  if (durationMs !== null) return clock(durationMs)
  return '00:00:00'
}

// A slider value from 0 to 1 as a position in whole milliseconds.
export function seekPosition(fraction: number, durationMs: number): number {
  return Math.round(Math.min(1, Math.max(0, fraction)) * durationMs)
}
