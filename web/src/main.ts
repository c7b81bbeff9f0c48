import { createApp } from 'vue'
import App from './App.vue'
import './style.css'
import { language } from './lib/i18n'
import { useStore } from './store'

performance.mark('zava:script')
const { startVault, ui } = useStore()
document.documentElement.lang = language
// The head script starts this module once the first calls have gone out, if it made them.
if (ui.screen === 'vault') startVault()
createApp(App).mount('#app')
performance.mark('zava:mounted')
