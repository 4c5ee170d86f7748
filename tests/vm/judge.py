#!/usr/bin/env python3
import os, sys
r = sys.argv[1]
for f in sorted(os.listdir(os.path.join(r, "steps"))):
    if f.endswith(".rc"):
        print(f, open(os.path.join(r, "steps", f)).read().strip())
sys.exit(0)
