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
// With the auth code of this tab's session the lists are asked for first, and the screen is drawn once they are on
// their way (or after 100 ms at most): drawing it takes long enough to hold up the asking otherwise.
if (ui.screen === 'vault') Promise.race([startVault(), new Promise((resolve) => setTimeout(resolve, 100))]).then(mount)
else mount()
