// The launcher's particle background: the rules of motion and drawing, kept
// free of the component so they can be checked on their own.

export const platformLabels = ['抖音', '小红书', '快手', '百度', '360', '巨量引擎', 'H5', '视频号', '微信']
export const PLAIN_COUNT = 60
export const LINK_DISTANCE = 150
export const DEPTH = 1000
const FOCAL = 600

export class Particle {
  constructor(W, H, label = null, random = Math.random) {
    this.x = random() * W
    this.y = random() * H
    this.z = random() * DEPTH
    this.vx = (random() - 0.5) * 0.8
    this.vy = (random() - 0.5) * 0.8
    this.vz = (random() - 0.5) * 2
    this.size = label ? 4 : 1.5
    this.label = label
    this.flicker = random()
  }

  // The position is not clamped: a point may pass a bound by one step before it turns.
  update(W, H) {
    this.x += this.vx
    this.y += this.vy
    this.z += this.vz
    this.flicker += 0.05
    if (this.x < 0 || this.x > W) this.vx = -this.vx
    if (this.y < 0 || this.y > H) this.vy = -this.vy
    if (this.z < 0 || this.z > DEPTH) this.vz = -this.vz
  }

  draw(ctx, W, H) {
    const { X, Y, s } = project(this, W, H)
    const a = opacity(this)
    ctx.beginPath()
    ctx.arc(X, Y, this.size * s, 0, Math.PI * 2)
    ctx.fillStyle = `rgba(255, 255, 255, ${a})`
    ctx.fill()
    if (this.label && a > 0.2) {
      ctx.font = `${Math.floor(12 * s)}px Arial`
      ctx.fillStyle = `rgba(255, 255, 255, ${0.8 * a})`
      ctx.fillText(this.label, X + 10 * s, Y + 5 * s)
    }
  }
}

/** Perspective toward the canvas centre: scale 1 at the front, 0.375 at the back. */
export function project(p, W, H) {
  const s = FOCAL / (FOCAL + p.z)
  return { X: (p.x - W / 2) * s + W / 2, Y: (p.y - H / 2) * s + H / 2, s }
}

export function opacity(p) {
  return (1 - p.z / DEPTH) * (0.5 + 0.3 * Math.sin(p.flicker))
}

/** The nine labelled points first, then the plain ones. */
export function createParticles(W, H, random = Math.random) {
  const list = []
  for (const label of platformLabels) list.push(new Particle(W, H, label, random))
  for (let i = 0; i < PLAIN_COUNT; i++) list.push(new Particle(W, H, null, random))
  return list
}

/** Every pair closer than LINK_DISTANCE in the box, as screen segments. */
export function links(particles, W, H) {
  const out = []
  for (let i = 0; i < particles.length; i++) {
    const a = particles[i]
    for (let j = i + 1; j < particles.length; j++) {
      const b = particles[j]
      const d = Math.sqrt((a.x - b.x) ** 2 + (a.y - b.y) ** 2 + (a.z - b.z) ** 2)
      if (d >= LINK_DISTANCE) continue
      const pa = project(a, W, H)
      const pb = project(b, W, H)
      out.push({
        from: [pa.X, pa.Y],
        to: [pb.X, pb.Y],
        alpha: (1 - d / LINK_DISTANCE) * (1 - (a.z + b.z) / (2 * DEPTH)) * 0.4,
        width: 0.5 * Math.min(pa.s, pb.s),
      })
    }
  }
  return out
}

export function drawLinks(ctx, particles, W, H) {
  for (const link of links(particles, W, H)) {
    ctx.beginPath()
    ctx.moveTo(link.from[0], link.from[1])
    ctx.lineTo(link.to[0], link.to[1])
    ctx.strokeStyle = `rgba(255, 255, 255, ${link.alpha})`
    ctx.lineWidth = link.width
    ctx.stroke()
  }
}

/** One frame: move and draw each point in turn, then the links over them. */
export function drawFrame(ctx, particles, W, H) {
  ctx.clearRect(0, 0, W, H)
  for (const p of particles) {
    p.update(W, H)
    p.draw(ctx, W, H)
  }
  drawLinks(ctx, particles, W, H)
}
