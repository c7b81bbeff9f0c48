import { createApp } from 'vue'
import App from './App.vue'
import './style.css'
import { language } from './lib/i18n'
import { startVault, ui } from './state'

performance.mark('zava:script')
document.documentElement.lang = language
const mount = () => {
  createApp(App).mount('#app')
  performance.mark('zava:mounted')
}
// With the auth code of this tab's session the head script is asking for the lists: the screen is drawn once they
// have been asked for (or after 100 ms at most), since drawing it would hold up the asking.
const first = window.zavaBoot?.first
if (ui.screen === 'vault') startVault()
if (ui.screen === 'vault' && first) Promise.race([first.asked, new Promise((resolve) => setTimeout(resolve, 100))]).then(mount)
else mount()
