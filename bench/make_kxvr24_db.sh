#!/usr/bin/env bash
# Makes the benchmark database of the KXVR24 report: the sample schema with
# one company, 20,000 items and 1,000,000 lots in stock whose expected
# maintenance dates spread evenly over 1,000 days from 2026-01-01, so that a
# range of 100 days selects about 100,000 lots. Not part of the build or of
# the tests: run it once before bench_kxvr24_report.
#
#   bash bench/make_kxvr24_db.sh [output file]   (default build/bench/kxvr24_bench.db)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../build/bench/kxvr24_bench.db}"
mkdir -p "$(dirname "$out")"
rm -f "$out.tmp"

sqlite3 -bail -batch "$out.tmp" <<SQL
.output /dev/null
PRAGMA journal_mode = OFF;
.output stdout
PRAGMA synchronous = OFF;
.read '$here/../outside/sampledata/schema.sql'
BEGIN;
INSERT INTO COMPANY VALUES ('QZ01', 'Benchmark Pharma Co.', 'QZPHARM', '936');
INSERT INTO ADMMB (MB001, MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009)
  VALUES ('Drugs due for maintenance', 'KXV', 'R', 'N', 'Y', 'Drugs due', 'Y', 'Drugs Due for Maintenance', 'KXVR24');
INSERT INTO SYSSETTING (ST001, ST002, ST003) VALUES ('QZ01', 'Sys001', '1'), ('QZ01', 'Sys002', '/');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO INVMB (MB001, MB002, MB003, MB004, MB005, MB011)
  SELECT printf('BP%06d', i), printf('Drug %d capsules', i), printf('%dmg*%d', 10 + i % 490, 6 + i % 42),
         CASE i % 4 WHEN 0 THEN 'box' WHEN 1 THEN 'bottle' WHEN 2 THEN 'bag' ELSE 'piece' END,
         'capsule', CASE i % 10 WHEN 0 THEN 30 ELSE 90 END
  FROM n;
-- Lot i belongs to item i % 20000 and is due on day (i * 7919) % 1000.
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO INVME (ME001, ME002, ME003, ME004, ME005, ME006, ME007, ME008, ME009, ME010)
  SELECT printf('BP%06d', i % 20000 + 1), printf('L%08d', i),
         '20250101', '20291231', CASE i % 3 WHEN 0 THEN 'A01' WHEN 1 THEN 'B01' ELSE 'C01' END,
         10 + i % 500, '20251201',
         strftime('%Y%m%d', '2026-01-01', '+' || ((i * 7919) % 1000) || ' days'), 'Y',
         CASE WHEN i % 5 = 0 THEN '' ELSE '20251215' END
  FROM n;
COMMIT;
ANALYZE;
SQL
mv "$out.tmp" "$out"
echo "$out: $(sqlite3 "$out" 'SELECT COUNT(*) FROM INVME') lots over $(sqlite3 "$out" 'SELECT COUNT(*) FROM INVMB') items"
