import { createApp } from 'vue'
// Document-wide layers first, so the component's own rules come last.
import './base.css'
import './global.css'
import App from './App.vue'

createApp(App).mount('#app')
