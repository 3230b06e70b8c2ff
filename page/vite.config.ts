import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The shell embeds dist/ as it stands: two documents, one script bundle, one style sheet and the
// pictures from public/ under their own names.
const here = (file: string) => decodeURIComponent(new URL(file, import.meta.url).pathname);

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: here('./index.html'),
        splash: here('./splash.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // The slowest page tests take 1-4 s on 2 cores and pass 5 s on a loaded machine, where Vitest's 5 s
    // default fails sound runs. A test that needs 20 s is a fault of its own.
    testTimeout: 20_000,
  },
});
