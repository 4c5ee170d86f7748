namespace lanprobe {}
