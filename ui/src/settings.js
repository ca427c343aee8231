// Values fixed when the page is built (see vite.config.js).
export const appName = 'Orlivo'
export const appSlogan = 'Orlivo-全平台私域智能会话管理系统 | 降本增效获客神器'
export const appVersion = __ORLIVO_VERSION__
export const defaultManageUrl = __ORLIVO_DEFAULT_MANAGE_URL__
export const defaultChatUrl = __ORLIVO_DEFAULT_CHAT_URL__
export const defaultOfficialUrl = __ORLIVO_DEFAULT_OFFICIAL_URL__
export const configHost = __ORLIVO_CONFIG_HOST__
export const configPath = '/dravo/dravo_pc_update/dravoconfig_g2018d6g68g.json'
