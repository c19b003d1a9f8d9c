// The page's own words that more than one place uses: counts with their singular and plural,
// measures with their units, and the slice's label. One definition each.

// "1 contour", "3 contours"; `many` for an irregular plural ("1 path point (1 seed)").
export function count(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

// Areas under a square centimetre in mm², larger ones in cm² (as on a CT reading screen).
const MM2_PER_CM2 = 100;
const MM3_PER_ML = 1000;
export function areaText(mm2) {
  if (mm2 === null || mm2 === undefined) return '';
  return Math.abs(mm2) < MM2_PER_CM2 ? `${mm2.toFixed(1)} mm²` : `${(mm2 / MM2_PER_CM2).toFixed(2)} cm²`;
}
export function lengthText(mm) {
  return mm < 100 ? `${mm.toFixed(1)} mm` : `${(mm / 10).toFixed(1)} cm`;
}
// Volumes in cm³ (millilitres), small ones in mm³.
export function volumeText(mm3) {
  if (mm3 === null || mm3 === undefined) return '';
  return Math.abs(mm3) < MM3_PER_ML ? `${mm3.toFixed(0)} mm³` : `${(mm3 / MM3_PER_ML).toFixed(2)} cm³`;
}

// The slice label: its number in the series' own order (from 1) for a DICOM series, else the
// scene's slice index (from 0, as a scene file counts); then the plane's position and, when the
// series has them, the Instance Number and the tilt of an oblique series.
export function sliceLabel(slice) {
  const parts = [slice.number !== null
    ? `slice ${slice.number} of ${slice.count}`
    : `slice ${slice.index} of 0–${slice.count - 1}`];
  if (slice.positionMm !== null) parts.push(`${slice.axis} ${slice.positionMm.toFixed(1)} mm`);
  if (slice.instanceNumber !== null) parts.push(`instance ${slice.instanceNumber}`);
  return parts.join(' · ');
}

// What the view is called: "axial", "coronal" or "sagittal", or "oblique, 17.2° tilt" when the
// slices lie off the patient axes.
export function orientationText(orientation, slice) {
  return slice && slice.obliqueDegrees !== null
    ? `oblique, ${slice.obliqueDegrees.toFixed(1)}° tilt` : orientation;
}

// The slice a step of `step` in the series' own order leads to, as a scene index: a DICOM series
// runs against the scene's slice index (SceneDicom.h), a scene file along it.
export function sliceAfter(slice, from, step) {
  return from + (slice.number !== null ? -step : step);
}
// The scene indices of the series' first and last slices.
export function seriesEnds(slice) {
  return slice.number !== null ? [slice.count - 1, 0] : [0, slice.count - 1];
}

// Where a contour lies, numbered as the slice label numbers slices: "slice 12", "slices 3–5".
export function contourSlices(c, slice) {
  if (!c.slices) return 'no seeds';
  const numberOf = (k) => (slice.number !== null ? slice.count - k : k);
  const [lo, hi] = c.slices.map(numberOf).sort((a, b) => a - b);
  return lo === hi ? `slice ${lo}` : `slices ${lo}–${hi}`;
}
