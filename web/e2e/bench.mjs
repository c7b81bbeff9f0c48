// First load of the browser client plus the listing of a vault of 10,000 entries, in Chromium on loopback
// against the real `zava --serve`. Usage: node e2e/bench.mjs ZAVA_BINARY [ENTRIES]
import { chromium } from 'playwright-core'
import { Vault, authCode, benchEntries, browserPath } from './harness.mjs'

const zava = process.argv[2]
const count = Number(process.argv[3] ?? 10000)
const vault = await Vault.create(zava)
vault.insertMany('vault', benchEntries(count))
await vault.start()
const browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] })
try {
  const times = []
  const answeredAt = []
  for (let run = 0; run < 5; ++run) {
    const context = await browser.newContext({ locale: 'zh-CN' })
    await context.addInitScript((code) => sessionStorage.setItem('zava.authCode', code), authCode)
    const page = await context.newPage()
    const start = Date.now()
    await page.goto(vault.origin + '/')
    await page.locator('[data-test=vault-card]').first().waitFor()
    const total = Date.now() - start
    // When the last byte of the entry list had come: the rest is the page's own work.
    const answered = await page.evaluate(() =>
      Math.max(...performance.getEntriesByType('resource').filter((e) => e.name.includes('/vault/load')).map((e) => e.responseEnd)))
    times.push(total)
    answeredAt.push(Math.round(answered))
    const first = await page.locator('[data-test=vault-card] .card-title').first().innerText()
    if (first !== '条目 9500' && count === 10000) throw new Error(`first card: ${first}`)
    await context.close()
  }
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1]
  console.log(`first load + list of ${count} entries (cold cache per run): median ${median(times)} ms, runs ${times.join(' ')} ms` +
    `; the list answered after ${median(answeredAt)} ms (median; runs ${answeredAt.join(' ')} ms)`)
} finally {
  await browser.close()
  await vault.remove()
}
