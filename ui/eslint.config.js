// Lint for the page code: the launcher page, the shell's page scripts and the page tests. Run from
// the repository's root (tools/check does): the globs are relative to it.
import js from '@eslint/js'
import vue from 'eslint-plugin-vue'
import globals from 'globals'

export default [
  { ignores: ['**/node_modules/**', 'dist/**', 'build*/**'] },
  js.configs.recommended,
  ...vue.configs['flat/essential'],
  {
    files: ['ui/src/**/*.{js,vue}', 'ui/tests/**/*.{js,mjs}', 'ui/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: {
        ...globals.browser,
        ...globals.node,
        __ORLIVO_CONFIG_HOST__: 'readonly',
        __ORLIVO_DEFAULT_MANAGE_URL__: 'readonly',
        __ORLIVO_DEFAULT_CHAT_URL__: 'readonly',
        __ORLIVO_DEFAULT_OFFICIAL_URL__: 'readonly',
        __ORLIVO_VERSION__: 'readonly',
      },
    },
  },
  {
    // Injected into pages as classic scripts; the shell fills the __WEBSHELL_*__ placeholders.
    files: ['src/webshell/scripts/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser, __WEBSHELL_METADATA__: 'readonly' },
    },
    // A placeholder compared with a constant is a switch that the shell sets when it injects the script.
    rules: { 'no-constant-binary-expression': 'off' },
  },
  { rules: { 'no-unused-vars': ['error', { caughtErrorsIgnorePattern: '^_', argsIgnorePattern: '^_' }] } },
  {
    files: ['tests/pagejs/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: { ...globals.node } },
  },
]
