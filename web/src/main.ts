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
// With the auth code of this tab's session the lists are already on their way (the head script's worker asked for
// them): the screen is drawn at once and fills in when they come.
if (ui.screen === 'vault') startVault()
mount()
