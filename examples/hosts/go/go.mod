module razodaruvi.example/host

go 1.19
