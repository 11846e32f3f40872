import { createApp, h } from 'vue'
import { RouterView } from 'vue-router'
import ElementPlus, { ElMessage } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import * as icons from '@element-plus/icons-vue'
import 'element-plus/dist/index.css'
import './styles.css'
import { createAppRouter } from './router.js'
import { PRODUCT_NAME } from './product.js'
import { listenForSavedFiles } from './host.js'
import { onSessionExpired } from './api.js'

const app = createApp({ render: () => h(RouterView) })
for (const [name, component] of Object.entries(icons)) app.component(name, component)
app.use(ElementPlus, { locale: zhCn })
app.use(createAppRouter())
app.mount('#app')
document.title = PRODUCT_NAME
listenForSavedFiles(ElMessage)
onSessionExpired((message) => ElMessage.error(message))
