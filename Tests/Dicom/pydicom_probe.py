#!/usr/bin/python3
"""What pydicom reads in a DICOM file, as JSON for the DICOM tests to compare with.

  pydicom_probe.py image FILE        geometry, window and the modality values of one slice
  pydicom_probe.py rtstruct FILE     ROIs and contours of a structure set
  pydicom_probe.py compare OLD NEW   every element that differs between two data sets (file meta
                                     left out), by path, and the contours of NEW
"""
import json
import sys

import pydicom


def read(path):
    return pydicom.dcmread(path, force=True)


def floats(value):
    if value is None:
        return None
    if isinstance(value, (list, pydicom.multival.MultiValue)):
        return [float(v) for v in value]
    return [float(value)]


def image(path):
    d = read(path)
    values = d.pixel_array.astype("float64") * float(d.get("RescaleSlope", 1)) + float(
        d.get("RescaleIntercept", 0))
    return {
        "rows": int(d.Rows),
        "columns": int(d.Columns),
        "position": floats(d.ImagePositionPatient),
        "orientation": floats(d.ImageOrientationPatient),
        "spacing": floats(d.PixelSpacing),
        "windowCenter": floats(d.get("WindowCenter")),
        "windowWidth": floats(d.get("WindowWidth")),
        "seriesUid": str(d.SeriesInstanceUID),
        "sum": float(values.sum()),
        "min": float(values.min()),
        "max": float(values.max()),
        # Row by row, as the values lie in memory.
        "first": [float(v) for v in values.flatten()[:16]],
    }


def contours(d):
    result = []
    for r in d.get("ROIContourSequence", []):
        for index, c in enumerate(r.get("ContourSequence", [])):
            result.append({
                "roi": int(r.ReferencedROINumber),
                "index": index,
                "type": str(c.ContourGeometricType),
                "count": int(c.NumberOfContourPoints),
                "data": floats(c.ContourData),
            })
    return result


def rtstruct(path):
    d = read(path)
    colours = {int(r.ReferencedROINumber): [int(v) for v in r.ROIDisplayColor]
               for r in d.get("ROIContourSequence", []) if "ROIDisplayColor" in r}
    return {
        "sopUid": str(d.SOPInstanceUID),
        "rois": [{"number": int(r.ROINumber), "name": str(r.ROIName),
                  "colour": colours.get(int(r.ROINumber))}
                 for r in d.get("StructureSetROISequence", [])],
        "contours": contours(d),
    }


def differences(old, new, path, out):
    tags = sorted(set(old.keys()) | set(new.keys()))
    for tag in tags:
        name = path + "(%04X,%04X)" % (tag.group, tag.element)
        if tag not in old or tag not in new:
            out.append(name)
            continue
        a, b = old[tag], new[tag]
        if a.VR == "SQ" and b.VR == "SQ":
            if len(a.value) != len(b.value):
                out.append(name)
                continue
            for i, (x, y) in enumerate(zip(a.value, b.value)):
                differences(x, y, "%s[%d]." % (name, i), out)
        elif a.value != b.value:
            out.append(name)


def compare(old_path, new_path):
    old, new = read(old_path), read(new_path)
    changed = []
    differences(old, new, "", changed)
    return {"changed": changed, "contours": contours(new)}


def main():
    command, *paths = sys.argv[1:]
    result = {"image": image, "rtstruct": rtstruct, "compare": compare}[command](*paths)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
