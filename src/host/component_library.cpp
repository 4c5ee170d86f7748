// Host-side loader (being built).
