// Times the launcher's background frame (69 points, all 2,346 pairs) in the web view, one frame
// per animation frame, and posts the median and the 95th percentile to the server that served it.
import { createParticles, drawFrame } from '/ui/src/background.js'

const FRAMES = Number(new URLSearchParams(location.search).get('frames') || 600)
const canvas = document.getElementById('c')
const W = (canvas.width = innerWidth)
const H = (canvas.height = innerHeight)
const ctx = canvas.getContext('2d')
const particles = createParticles(W, H)
const times = []

// The web view's clock has a coarse resolution (1 ms here): each sample times a run of frames.
const RUN = 10

function frame() {
  const t0 = performance.now()
  for (let i = 0; i < RUN; ++i) drawFrame(ctx, particles, W, H)
  times.push((performance.now() - t0) / RUN)
  if (times.length < FRAMES) return requestAnimationFrame(frame)
  const sorted = [...times].sort((a, b) => a - b)
  const q = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]
  fetch('/result', { method: 'POST', body: JSON.stringify({ median: q(0.5), p95: q(0.95), max: sorted[sorted.length - 1], frames: FRAMES }) })
}
requestAnimationFrame(frame)
