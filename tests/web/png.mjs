// Minimal PNG reader for 8-bit RGBA images, enough to check the shell's alpha.
import { inflateSync } from 'node:zlib';

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function unfilter(raw, width, height, bpp) {
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const type = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const row = y * stride;
    for (let x = 0; x < stride; x++) {
      const left = x >= bpp ? out[row + x - bpp] : 0;
      const up = y > 0 ? out[row - stride + x] : 0;
      const upLeft = x >= bpp && y > 0 ? out[row - stride + x - bpp] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][type];
      if (predictor === undefined) throw new Error('bad PNG filter ' + type);
      out[row + x] = (raw[src + x] + predictor) & 0xff;
    }
  }
  return out;
}

export function decodePng(buffer) {
  const signature = '89504e470d0a1a0a';
  if (buffer.subarray(0, 8).toString('hex') !== signature) throw new Error('not a PNG');
  let offset = 8;
  let header = null;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const chunk = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: chunk.readUInt32BE(0), height: chunk.readUInt32BE(4),
        bitDepth: chunk[8], colourType: chunk[9], interlace: chunk[12],
      };
    } else if (type === 'IDAT') {
      data.push(chunk);
    }
    offset += length + 12;
  }
  if (!header || header.bitDepth !== 8 || header.colourType !== 6 || header.interlace !== 0) {
    throw new Error('only non-interlaced 8-bit RGBA is supported');
  }
  const pixels = unfilter(inflateSync(Buffer.concat(data)), header.width, header.height, 4);
  return {
    ...header,
    alpha: (x, y) => pixels[(y * header.width + x) * 4 + 3],
  };
}
