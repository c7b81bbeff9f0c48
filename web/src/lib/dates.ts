import { tr } from './i18n'
import { timeKey } from './records'

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']
const pad = (n: number) => String(n).padStart(2, '0')

// The common date pattern letters (yyyy, MMM, M, MM, d, dd, HH, mm) and 'quoted' text.
export function formatPattern(date: Date, pattern: string): string {
  return pattern.replace(/'([^']*)'|yyyy|MMM|MM|M|dd|d|HH|mm/g, (token, quoted) => {
    if (quoted !== undefined) return quoted
    switch (token) {
      case 'yyyy':
        return String(date.getFullYear())
      case 'MMM':
        return months[date.getMonth()]
      case 'MM':
        return pad(date.getMonth() + 1)
      case 'M':
        return String(date.getMonth() + 1)
      case 'dd':
        return pad(date.getDate())
      case 'd':
        return String(date.getDate())
      case 'HH':
        return pad(date.getHours())
      default:
        return pad(date.getMinutes())
    }
  })
}

// Today, yesterday, this year or with the year; the comparisons are strict.
export function entryDate(createdAt: string, now = new Date()): string {
  const micros = timeKey(createdAt)
  const date = new Date(Math.floor(micros / 1000))
  const startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime() * 1000
  const startOfYear = new Date(now.getFullYear(), 0, 1).getTime() * 1000
  let pattern: string
  if (micros > startOfToday) pattern = '今天 HH:mm'
  else if (micros > startOfToday - 24 * 3600 * 1e6) pattern = '昨天 HH:mm'
  else if (micros > startOfYear) pattern = 'M月dd日 HH:mm'
  else pattern = 'yyyy年M月dd日 HH:mm'
  return formatPattern(date, tr(pattern))
}
