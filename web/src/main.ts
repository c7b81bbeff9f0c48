import { createApp } from 'vue'
import App from './App.vue'
import './style.css'
import { language } from './lib/i18n'
import { startVault, ui } from './state'

performance.mark('zava:script')
document.documentElement.lang = language
// With the auth code of this tab's session the lists are asked for before anything is drawn.
if (ui.screen === 'vault') startVault()
createApp(App).mount('#app')
performance.mark('zava:mounted')
